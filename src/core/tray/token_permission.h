// Telling the user that the tray stopped asking for the right to read the
// service's token, and why (the password dialog was dismissed, the password
// was not accepted, no dialog could be shown, the copy could not be saved),
// asking again when the user wants it, and the last word when the service
// refuses even a fresh token.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/base/i18n.h"
#include "core/service/command_channel.h"
#include "core/service/escalation_retry.h"

namespace velmora {

// The notifications' bodies and the action's label, translated where shown.
// clang-format off
inline constexpr char kTokenPermissionBody[] = N_("Velmora UI needs your permission to read the Velmora service's access token. Until you give it, the menu cannot show the service.");
inline constexpr char kTokenNotAuthorizedBody[] = N_("The password was not accepted. Choose Try Again to type it once more; until then, the menu cannot show the service.");
// TRANSLATORS: the first {} is a command a user types in a terminal, the second a package's name; both stay as they are. Kept short: notification servers cut long bodies.
inline constexpr char kTokenNoAgentBody[] = N_("No authentication agent is running, so Velmora UI cannot ask for access to the service's token. In a terminal, run {} (or with sudo), or install an agent (on Debian e.g. {}; a desktop's own agent usually is one). It keeps trying.");
// TRANSLATORS: after the user chose Try Again. The first {} is a command a user types in a terminal, the second a package's name; both stay as they are.
inline constexpr char kTokenStillNoAgentBody[] = N_("Trying again: still no authentication agent is running. In a terminal, run {} (or with sudo), or install an agent (on Debian e.g. {}; a desktop's own agent usually is one). It keeps trying.");
// TRANSLATORS: {} is a command an administrator types in a terminal; it stays as it is.
inline constexpr char kTokenNotAdministratorBody[] = N_("Only an administrator can give Velmora UI access to the service, and your account is not one. Ask one to run this in a terminal on your account, with their own password: {} (or with sudo). Nothing is asked again until you choose Try Again.");
// TRANSLATORS: {} is a file's path and the reason, as the system gives them.
inline constexpr char kTokenCopyFailedBody[] = N_("The Velmora service's access token could not be saved in your home directory ({}). Until it can, the menu cannot show the service.");
inline constexpr char kTokenPermissionAction[] = N_("Try Again");
inline constexpr char kTokenRejectedBody[] = N_("The Velmora service does not accept this computer's access token. Velmora UI has stopped; check the Velmora service, then start Velmora UI again.");
// clang-format on

// The package that provides a polkit authentication agent on Debian's
// desktops, and the command that makes the copy from a terminal.
inline constexpr char kAgentPackage[] = "policykit-1-gnome";
inline constexpr char kTerminalCopyCommand[] = "pkexec velmora-ui copy_authtoken \"$HOME\"";

// The menu's row that asks again, and the greyed row above it that says why
// the tray waits.
inline constexpr char kGrantAccessLabel[] = N_("Grant Access...");
std::string token_permission_reason(EscalationOutcome why);

// The record that carries a notice over to the next start of the tray,
// inside the application directory; empty (nothing kept) without one.
std::string token_permission_record_path(const std::string& application_home);

// A notice raised (once after each time the client stopped asking by
// itself): one found in this run is recorded at `record_path`, so that the
// next start raises it again (once) if it still has no token; a
// carried-over one is not, nor one of no agent.
void record_token_permission_notice(const EscalationNotice& notice, const std::string& record_path);
// A token was found (an administrator made the copy): a kept record has
// nothing left to say.
void drop_token_permission_record(const std::string& record_path);

// At start: a notice recorded by the last run (the record is removed) makes
// the client wait for the user instead of asking at once; it is given out
// as soon as a configuration finds no token. A user who is not an
// administrator was told already: the record stays, nothing is said again,
// and nothing is asked until the user asks (ask_for_token_permission_again
// removes it). A record of no agent is not carried over: the tray looks for
// one anew. `escalation` is the client's, at start-up.
void restore_token_permission_notice(EscalationGate& escalation, const std::string& record_path);

// The notification's body, worded for what happened, translated.
std::string token_permission_body(const EscalationNotice& notice);

// Try Again and Grant Access: the record is dropped and the worker told, so
// that its next configuration asks once more (it retries configuration
// every tick while the service is not reachable).
void ask_for_token_permission_again(CommandChannel& commands, const std::string& record_path);

// The service refused the token again, with the budget spent: one line on standard error and one
// notification, then the process ends with status 1. Never returns.
[[noreturn]] void end_for_rejected_token();

}  // namespace velmora
