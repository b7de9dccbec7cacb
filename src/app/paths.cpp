/*
 * Works out where the application lives and keeps one process-wide copy of the result. The
 * executable path and HOME are read from the system, make_application_paths combines such values
 * without touching it, and set_application_paths stores the outcome. Until that call,
 * application_paths returns empty strings.
 */
#include "app/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/text.h"

namespace velmora {
namespace {

ApplicationPaths& storage() {
  static ApplicationPaths paths;
  return paths;
}

}  // namespace

std::optional<std::string> home_from_environment() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !is_valid_utf8(home)) return std::nullopt;
  return std::string(home);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

ApplicationPaths make_application_paths(std::string executable,
                                        const std::optional<std::string>& home) {
  ApplicationPaths p;
  p.application_path = std::move(executable);
  // A HOME that is set but empty still counts as present and gives "/.velmora_ui"; only an absent
  // one selects the /tmp directory.
  p.application_home = home ? *home + "/.velmora_ui" : std::string("/tmp/velmora_ui");
  p.network_cache_path = join_path(p.application_home, "saved_networks.json");
  return p;
}

std::optional<std::string> current_executable() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
    // incomplete: 4096 bytes returned means another try with 8192.
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<std::size_t>(n));
      if (path.empty() || path.front() != '/' || !is_valid_utf8(path)) return std::nullopt;
      return path;
    }
    buf.resize(buf.size() * 2);
  }
}

void set_application_paths(ApplicationPaths paths) {
  storage() = std::move(paths);
}

const ApplicationPaths& application_paths() {
  return storage();
}

}  // namespace velmora
