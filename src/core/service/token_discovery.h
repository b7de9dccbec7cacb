// Finding the local service's auth token and port: the user's two copies of
// the token in the home directory, then the service's own files, and, when
// allowed, a privileged copy made by running this executable through sudo.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/escalation_retry.h"

namespace velmora {

inline constexpr std::uint16_t kDefaultServicePort = 9993;
inline constexpr const char* kServiceHome = "/var/lib/velmora";

struct TokenAndPort {
  std::string token;  // never empty
  std::uint16_t port = kDefaultServicePort;
};

struct DiscoveryConfig {
  std::string service_home = kServiceHome;
  // The executable run through sudo or pkexec for the privileged copy;
  // absent skips it.
  std::optional<std::string> executable;
  // Whether a password can be asked on a terminal; absent: whether standard
  // input is one.
  std::optional<bool> terminal;
  // A token the service rejected: a user copy holding it counts as absent
  // (a stale copy, as a reinstalled service leaves behind), except after a
  // privileged copy that finished, which says it is the service's own.
  std::string rejected_token;
  // Whether polkit counts the user as an administrator; absent: asked of
  // polkit's rules and the group database when pkexec's answer needs it.
  std::optional<bool> administrator;
  // A repeated try while an agent is awaited: pkexec's words about the
  // missing agent are not passed on again (they would fill the session's
  // log every few seconds).
  bool quiet_without_agent = false;
  // Runs just before the privileged copy, which may ask for a password, and
  // may wait (the tray lets it go once its icon is up).
  std::function<void()> before_asking;
};

// The privileged copy's command: with a terminal (or without pkexec) sudo
// asks for the password there; without one, pkexec asks through the
// desktop's authentication agent. Both run the same executable with the
// same copy_authtoken arguments.
struct EscalationCommand {
  std::string program;  // "sudo" or "pkexec", looked up in PATH
  std::vector<std::string> args;
};
EscalationCommand escalation_command(bool terminal, bool pkexec_installed,
                                     const std::string& executable, const std::string& home);

// An optional "+" then ASCII digits only, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The trimmed, non-empty UTF-8 content of a regular file of at most 64 KiB,
// without a leading byte-order mark; absent when it holds a control
// character (U+0000–U+001F, U+007F) after trimming.
std::optional<std::string> read_token_file(const std::string& path);

// One search (and, with `escalate`, the privileged copy and one more search).
std::optional<TokenAndPort> get_auth_token_and_port(bool escalate,
                                                    const std::optional<std::string>& home,
                                                    const DiscoveryConfig& config = {});

// The same, telling also how a privileged copy went (NotRun when none ran).
struct Discovery {
  std::optional<TokenAndPort> found;
  EscalationOutcome escalation = EscalationOutcome::NotRun;
  // For CopyFailed: the path and the reason the copy gave, when it gave them.
  std::string copy_failure;
};
Discovery discover_auth_token_and_port(bool escalate, const std::optional<std::string>& home,
                                       const DiscoveryConfig& config = {});

// Writes the token into one user copy inside `home`, safely even when run as
// root in a directory others may write into: into a new file made for it
// (never through a symbolic link, mode 0600 and its owner set before the
// token is written), renamed over the copy's name; whatever had the name must
// be a regular file with one link. False on any failure; `reason`, when
// given, then receives the path and why.
bool write_user_token_copy(const std::string& home, const char* name, const std::string& token,
                           std::string* reason = nullptr);

// On whose behalf the copy_authtoken mode runs: the user that pkexec
// (PKEXEC_UID) or sudo (SUDO_UID) names; no one when neither is set (root
// ran it itself). `invalid` when the variable set is not a user ID.
struct CopyRequester {
  std::optional<uid_t> uid;
  std::string variable;  // the variable that named it
  bool invalid = false;
};
CopyRequester copy_requester_from_environment();

// The copy_authtoken mode's work, as root: makes the user's copies in
// `home` hold the service's token (a copy holding another token, as a
// reinstalled service leaves behind, is replaced). With a requester the home
// must be that user's (its owner, as the opened directory says) and only
// copies of that user count; without one, the home's owner's. Success when
// the copy the tray reads first now holds it; otherwise `failure` names the
// path and the reason. With the service's token unreadable, a user copy
// already there is success, as nothing better can be done.
struct CopyReport {
  bool ok = false;
  std::string failure;
};
CopyReport copy_token_into_home(const std::string& home, const CopyRequester& requester = {},
                                const DiscoveryConfig& config = {});

// The line the copy_authtoken mode writes on standard error when it fails,
// before the path and the reason; the tray finds the reason after it in
// what pkexec passed on.
inline constexpr char kCopyFailurePrefix[] = "ERROR: unable to save the access token: ";
// The path and the reason of the last such line in `error_output`; empty
// when there is none.
std::string copy_failure_from_output(std::string_view error_output);

}  // namespace velmora
