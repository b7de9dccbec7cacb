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

std::string_view tray_icon_png() {
  return {reinterpret_cast<const char*>(velmora_tray_icon_png), velmora_tray_icon_png_size};
}

std::string tray_icon_path(const std::optional<std::string>& tmpdir) {
  const std::string dir = tmpdir.value_or("/tmp");
  if (dir.empty()) return kTrayIconFileName;
  return join_path(dir, kTrayIconFileName);
}

bool write_tray_icon(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) return false;
  // O_EXCL with O_NOFOLLOW: a file, directory or link planted at the name
  // (even a dangling one) makes the open fail instead of being written
  // through or truncated.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return false;
  const std::string_view png = tray_icon_png();
  if (!write_all(fd.get(), png.data(), png.size())) {
    // A cut-off image would be kept for good, since an existing file is
    // never rewritten: take back the file this call created.
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

std::string tray_icon_name() {
  std::optional<std::string> tmpdir;
  if (const char* value = std::getenv("TMPDIR")) {
    if (!is_valid_utf8(value)) fatal("FATAL: TMPDIR is not valid UTF-8");
    tmpdir = value;
  }
  std::string path = tray_icon_path(tmpdir);
  write_tray_icon(path);
  return path;
}

}  // namespace velmora
