// Whether a file or directory is this user's own, decided on an opened
// descriptor (never on a path someone else could change meanwhile), and the
// private directory a program of this user keeps its files in.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "core/base/unique_fd.h"

namespace velmora {

// Owned by `owner` and writable by nobody else (neither group nor others).
bool owned_and_unshared(const struct stat& status, uid_t owner);

// The directory at `path` (not a symbolic link), open only when it is this
// user's own and no one else may write into it; an invalid descriptor
// otherwise.
UniqueFd open_own_directory(const std::string& path);

// The directory at `path`, created 0700 when missing; open only when it is
// this user's own, and then closed to everyone else (0700).
UniqueFd open_private_directory(const std::string& path);

// "velmora-ui" in $XDG_RUNTIME_DIR (the session's own directory), when that
// is set to an absolute UTF-8 path; empty otherwise.
std::string runtime_private_directory();

}  // namespace velmora
