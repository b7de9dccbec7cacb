/*
 * Builds the application's paths from an executable path and an optional HOME, and holds one
 * process-wide copy that set_application_paths replaces and application_paths exposes by
 * reference.
 */
#include "core/base/application_paths.h"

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

void set_application_paths(ApplicationPaths paths) {
  // Assigns into the same object, so references handed out earlier see the new strings.
  storage() = std::move(paths);
}

const ApplicationPaths& application_paths() {
  return storage();
}

}  // namespace velmora
