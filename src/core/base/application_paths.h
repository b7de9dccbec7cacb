// The three application paths, settled once at start-up before any mode
// runs and read-only afterwards.
#pragma once

#include <optional>
#include <string>

#include "core/base/file_paths.h"

namespace velmora {

struct ApplicationPaths {
  std::string application_path;    // absolute path of the running executable
  std::string application_home;    // HOME + "/.velmora_ui", or "/tmp/velmora_ui"
  std::string network_cache_path;  // application_home joined with "saved_networks.json"
};

// Pure: the paths for a given executable path and HOME.
ApplicationPaths make_application_paths(std::string executable,
                                        const std::optional<std::string>& home);

// Set once by main before dispatch; read by the modes.
void set_application_paths(ApplicationPaths paths);
const ApplicationPaths& application_paths();

}  // namespace velmora
