#include "core/base/application_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "core/base/own_files.h"

namespace velmora {
namespace {

ApplicationPaths& storage() {
  static ApplicationPaths paths;
  return paths;
}

}  // namespace

ApplicationPaths make_application_paths(std::string executable,
                                        const std::optional<std::string>& home) {
  ApplicationPaths p;
  p.application_path = std::move(executable);
  p.application_home = home ? *home + "/.velmora_ui" : std::string("/tmp/velmora_ui");
  p.network_cache_path = join_path(p.application_home, "saved_networks.json");
  return p;
}

namespace {

// A directory this process has just made is its own: a umask that leaves
// write access to the group or others must not make it one that another
// user could fill, or one that the check below refuses.
void close_to_writers(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || status.st_uid != ::geteuid()) return;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::fchmod(fd.get(), status.st_mode & 07777 & ~(S_IWGRP | S_IWOTH));
  }
}

}  // namespace

ApplicationPaths settle_application_directory(ApplicationPaths paths) {
  // An existing directory is left as it is; every failure is ignored here
  // and decided by the check that follows.
  std::error_code ignored;
  if (std::filesystem::create_directories(paths.application_home, ignored)) {
    close_to_writers(paths.application_home);
  }
  if (open_own_directory(paths.application_home)) return paths;
  // Another user's directory (a planted /tmp/velmora_ui, say), a link, or
  // one others may write into: its saved networks are not ours to show,
  // and ours are not theirs to read.
  const std::string private_dir = runtime_private_directory();
  if (!private_dir.empty() && open_private_directory(private_dir)) {
    paths.application_home = private_dir;
    paths.network_cache_path = join_path(private_dir, "saved_networks.json");
    return paths;
  }
  paths.application_home.clear();
  paths.network_cache_path.clear();
  return paths;
}

void set_application_paths(ApplicationPaths paths) {
  storage() = std::move(paths);
}

const ApplicationPaths& application_paths() {
  return storage();
}

}  // namespace velmora
