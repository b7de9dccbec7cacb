#include "gui/tray/tray_icon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/base/fatal.h"
#include "core/base/file_paths.h"
#include "core/base/own_files.h"
#include "core/base/process.h"
#include "core/base/text.h"
#include "core/base/unique_fd.h"

namespace velmora {

const char* tray_icon_file_name(TrayState state) {
  switch (state) {
    case TrayState::Offline:
      return kTrayIconOfflineFileName;
    case TrayState::Attention:
      return kTrayIconAttentionFileName;
    case TrayState::Normal:
      break;
  }
  return kTrayIconFileName;
}

std::string_view tray_icon_png(TrayState state) {
  const auto view = [](const unsigned char* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
  };
  switch (state) {
    case TrayState::Offline:
      return view(velmora_tray_icon_offline_png, velmora_tray_icon_offline_png_size);
    case TrayState::Attention:
      return view(velmora_tray_icon_attention_png, velmora_tray_icon_attention_png_size);
    case TrayState::Normal:
      break;
  }
  return view(velmora_tray_icon_png, velmora_tray_icon_png_size);
}

std::string tray_icon_path(const std::optional<std::string>& tmpdir, TrayState state) {
  const std::string dir = tmpdir.value_or("/tmp");
  if (dir.empty()) return tray_icon_file_name(state);
  return join_path(dir, tray_icon_file_name(state));
}

namespace {

constexpr mode_t kIconMode = 0644;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

enum class Created { Written, Exists, Failed };

// Creates `name` in `dir_fd` and writes the image of `state` into it. O_EXCL
// with O_NOFOLLOW: a file, directory or link planted at the name (even a
// dangling one) makes the open fail instead of being written through or
// truncated.
Created create_icon(int dir_fd, const char* name, TrayState state) {
  UniqueFd fd(
      ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kIconMode));
  if (!fd) return errno == EEXIST ? Created::Exists : Created::Failed;
  const std::string_view png = tray_icon_png(state);
  if (!write_all(fd.get(), png.data(), png.size())) {
    // A cut-off image would be kept for good, since an existing file is
    // never rewritten: take back the file this call created.
    ::unlinkat(dir_fd, name, 0);
    return Created::Failed;
  }
  return Created::Written;
}

// The directory and the name of `path` ("." for a bare name).
std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

UniqueFd open_directory(const std::string& dir) {
  return UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool write_tray_icon(const std::string& path, TrayState state) {
  const auto [dir, name] = split_path(path);
  const UniqueFd dir_fd = open_directory(dir);
  return dir_fd && create_icon(dir_fd.get(), name.c_str(), state) == Created::Written;
}

bool own_icon_file_at(int dir_fd, const char* name, TrayState state) {
  switch (create_icon(dir_fd, name, state)) {
    case Created::Written:
      return true;
    case Created::Failed:
      return false;
    case Created::Exists:
      break;
  }
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, and this
  // runs on the main thread. Only the descriptor's own status counts.
  UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (!fd || ::fstat(fd.get(), &status) != 0) return false;
  return S_ISREG(status.st_mode) && owned_and_unshared(status, ::geteuid());
}

bool is_safe_icon_directory(int dir_fd) {
  struct stat status;
  if (::fstat(dir_fd, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (status.st_uid != ::geteuid() && status.st_uid != 0) return false;
  return (status.st_mode & kWritableByOthers) == 0 || (status.st_mode & S_ISVTX) != 0;
}

std::string private_icon_directory() {
  if (std::string runtime = runtime_private_directory(); !runtime.empty()) return runtime;
  if (const auto home = home_from_environment(); home && is_valid_utf8(*home)) {
    return join_path(join_path(*home, ".velmora_ui"), "icons");
  }
  return "";
}

std::string tray_icon_name(TrayState state) {
  std::optional<std::string> tmpdir;
  if (const char* value = std::getenv("TMPDIR")) {
    if (!is_valid_utf8(value)) fatal("FATAL: TMPDIR is not valid UTF-8");
    tmpdir = value;
  }
  std::string path = tray_icon_path(tmpdir, state);
  const char* name = tray_icon_file_name(state);
  if (const UniqueFd dir = open_directory(split_path(path).first);
      dir && is_safe_icon_directory(dir.get()) && own_icon_file_at(dir.get(), name, state)) {
    return path;
  }
  // The shared name is taken by something not ours (or cannot be written):
  // the private directory serves instead.
  const std::string private_dir = private_icon_directory();
  if (private_dir.empty()) return "";
  const UniqueFd dir = open_private_directory(private_dir);
  if (!dir || !own_icon_file_at(dir.get(), name, state)) return "";
  return join_path(private_dir, name);
}

}  // namespace velmora
