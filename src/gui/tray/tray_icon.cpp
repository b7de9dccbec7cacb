#include "gui/tray/tray_icon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/base/fatal.h"
#include "core/base/file_paths.h"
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

bool write_tray_icon(const std::string& path, TrayState state) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) return false;
  // O_EXCL with O_NOFOLLOW: a file, directory or link planted at the name
  // (even a dangling one) makes the open fail instead of being written
  // through or truncated.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return false;
  const std::string_view png = tray_icon_png(state);
  if (!write_all(fd.get(), png.data(), png.size())) {
    // A cut-off image would be kept for good, since an existing file is
    // never rewritten: take back the file this call created.
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

std::string tray_icon_name(TrayState state) {
  std::optional<std::string> tmpdir;
  if (const char* value = std::getenv("TMPDIR")) {
    if (!is_valid_utf8(value)) fatal("FATAL: TMPDIR is not valid UTF-8");
    tmpdir = value;
  }
  std::string path = tray_icon_path(tmpdir, state);
  write_tray_icon(path, state);
  return path;
}

}  // namespace velmora
