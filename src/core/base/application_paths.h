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

// Creates the application directory (with its parents; 0777 as reduced by
// the umask, without write access for others) and settles where the
// application's files go: that directory when it is this user's own and no
// one else may write into it, checked on the opened directory; otherwise a
// private one under $XDG_RUNTIME_DIR; otherwise nowhere (both paths empty:
// nothing is saved).
ApplicationPaths settle_application_directory(ApplicationPaths paths);

// Set once by main before dispatch; read by the modes.
void set_application_paths(ApplicationPaths paths);
const ApplicationPaths& application_paths();

}  // namespace velmora
