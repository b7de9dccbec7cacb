// Whom polkit counts as an administrator: the identities its admin rules
// name (on Debian the group sudo), so that a user who is not one can be told
// that an administrator must give the tray access, instead of being shown,
// at every login, a dialog asking for someone else's password.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The "unix-group:NAME" and "unix-user:NAME" identities named in a rules
// file that adds an admin rule (polkit.addAdminRule), or in an
// "AdminIdentities=" line of the older configuration files.
std::vector<std::string> admin_identities_in(std::string_view text);

// The identities polkit's readable rules and configuration name. polkitd
// keeps its rules directories to itself on most systems; then the usual
// defaults stand in: the groups sudo (Debian, Ubuntu) and wheel (Fedora,
// Arch), and root.
std::vector<std::string> polkit_admin_identities();

// Whether the user `user` (with primary group `gid`) is named among
// `identities`, directly or through one of its groups; root always is.
bool is_admin_identity(uid_t uid, const std::string& user, const std::vector<std::string>& groups,
                       const std::vector<std::string>& identities);

// The same for the running process's real user, with its groups as the
// group database has them (as polkit reads them).
bool current_user_is_polkit_admin();

}  // namespace velmora
