#include "core/base/application_paths.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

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

// A directory of ours that only our own private group may write into (a
// umask of 002 under Debian's user private groups made it so): nobody else
// could have written into it, so it is closed to the group and kept, with
// the saved networks in it.
bool only_our_private_group_writes(const struct stat& status) {
  if (status.st_uid != ::geteuid() || (status.st_mode & S_IWOTH) != 0) return false;
  if ((status.st_mode & S_IWGRP) == 0) return true;
  std::vector<char> buffer(16384);
  struct passwd user {};
  struct passwd* user_found = nullptr;
  struct group group {};
  struct group* group_found = nullptr;
  if (::getpwuid_r(status.st_uid, &user, buffer.data(), buffer.size() / 2, &user_found) != 0 ||
      user_found == nullptr || user.pw_gid != status.st_gid) {
    return false;
  }
  char* group_buffer = buffer.data() + buffer.size() / 2;
  if (::getgrgid_r(status.st_gid, &group, group_buffer, buffer.size() / 2, &group_found) != 0 ||
      group_found == nullptr || std::strcmp(group.gr_name, user.pw_name) != 0) {
    return false;
  }
  for (char** member = group.gr_mem; *member != nullptr; ++member) {
    if (std::strcmp(*member, user.pw_name) != 0) return false;
  }
  return true;
}

void keep_if_only_our_group_writes(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      (status.st_mode & S_IWGRP) == 0 || !only_our_private_group_writes(status)) {
    return;
  }
  ::fchmod(fd.get(), status.st_mode & 07777 & ~S_IWGRP);
}

}  // namespace

ApplicationPaths settle_application_directory(ApplicationPaths paths) {
  // An existing directory is left as it is; every failure is ignored here
  // and decided by the check that follows.
  std::error_code ignored;
  if (std::filesystem::create_directories(paths.application_home, ignored)) {
    close_to_writers(paths.application_home);
  } else {
    keep_if_only_our_group_writes(paths.application_home);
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
  // Assigns into the same object, so references handed out earlier see the new strings.
  storage() = std::move(paths);
}

const ApplicationPaths& application_paths() {
  return storage();
}

}  // namespace velmora
