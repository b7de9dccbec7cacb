/*
 * Opens directories and judges them by fstat on the opened descriptor, so the directory checked is
 * the very one the caller receives. Both openers refuse a symbolic link as the last path component
 * and return an invalid descriptor on failure.
 */
#include "core/base/own_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/file_paths.h"
#include "core/base/text.h"

namespace velmora {

bool owned_and_unshared(const struct stat& status, uid_t owner) {
  return status.st_uid == owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueFd open_own_directory(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      !owned_and_unshared(status, ::geteuid())) {
    return UniqueFd(-1);
  }
  return fd;
}

UniqueFd open_private_directory(const std::string& path) {
  // EEXIST passes because the open and fstat below judge whatever already stands there.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd(-1);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || status.st_uid != ::geteuid()) return UniqueFd(-1);
  // An existing 0755 directory gives 0755 & 077 = 055, so it is narrowed to 0700 before use.
  if ((status.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return UniqueFd(-1);
  return fd;
}

std::string runtime_private_directory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/' || !is_valid_utf8(runtime)) return "";
  return join_path(runtime, "velmora-ui");
}

}  // namespace velmora
