// The three application paths, settled once at start-up before any mode
// runs and read-only afterwards.
#pragma once

#include <optional>
#include <string>

namespace velmora {

struct ApplicationPaths {
  std::string application_path;    // absolute path of the running executable
  std::string application_home;    // HOME + "/.velmora_ui", or "/tmp/velmora_ui"
  std::string network_cache_path;  // application_home joined with "saved_networks.json"
};

// HOME as text: absent when unset or not valid UTF-8.
std::optional<std::string> home_from_environment();

// Pure: the paths for a given executable path and HOME.
ApplicationPaths make_application_paths(std::string executable,
                                        const std::optional<std::string>& home);

// Joins a file name onto a directory, inserting "/" unless dir ends with one.
std::string join_path(const std::string& dir, const std::string& name);

// The running executable's absolute path (/proc/self/exe), absent when it
// cannot be determined or is not valid UTF-8.
std::optional<std::string> current_executable();

// Set once by main before dispatch; read by the modes.
void set_application_paths(ApplicationPaths paths);
const ApplicationPaths& application_paths();

}  // namespace velmora
