/*
 * Reads HOME and the executable's own path from the system, passing on only valid UTF-8, and joins
 * file names onto directories. Failure shows as an empty optional.
 */
#include "core/base/file_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/base/text.h"

namespace velmora {

std::optional<std::string> home_from_environment() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !is_valid_utf8(home)) return std::nullopt;
  return std::string(home);
}

std::string join_path(const std::string& dir, const std::string& name) {
  // "/a/" and "b" give "/a/b"; an empty dir gives "/b", a path at the root.
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::optional<std::string> current_executable() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // A full buffer may hold a truncated path, so only a shorter result is accepted; otherwise the
    // buffer doubles.
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<std::size_t>(n));
      if (path.empty() || path.front() != '/' || !is_valid_utf8(path)) return std::nullopt;
      return path;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace velmora
