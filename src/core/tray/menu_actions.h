// The one dispatcher of the tray menu's commands (menu_command.h), on the
// main thread: copies and web pages are started here, windows as child
// processes, Quit through its flag, and whatever concerns the service is
// sent to the worker over the context's command channel (never waiting).
// A command that fails says so on standard error (the c_edge rule); a copy
// that fails tells the user, as it always did.
#pragma once

#include <string>

#include "core/base/i18n.h"
#include "core/tray/menu_command.h"
#include "core/tray/tray_context.h"

namespace velmora {

inline constexpr const char* kCopyFailedBody = N_("Could not copy to clipboard.");

// The notification after a copy: the success text only when the copy worked
// (both translated).
std::string copy_notification_body(bool copied, const std::string& success_body);

// A managed address row without its prefix length: the text before the
// first "/" (all of it when there is none).
std::string address_without_prefix(const std::string& row);

// What the service is asked for by a command that concerns it (a switch,
// Disconnect, Reconnect, Forget); none for the others.
std::optional<ServiceCommand> service_command_of(const MenuCommand& command);

// Carries out `command` with the context's handles, inside at_c_edge.
void run_menu_command(const MenuCommand& command, TrayContext& ctx);

}  // namespace velmora
