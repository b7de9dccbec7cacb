// Small helpers for paths and the environment's idea of them.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// HOME as text: absent when unset or not valid UTF-8.
std::optional<std::string> home_from_environment();

// Joins a file name onto a directory, inserting "/" unless dir ends with one.
std::string join_path(const std::string& dir, const std::string& name);

// The running executable's absolute path (/proc/self/exe), absent when it
// cannot be determined or is not valid UTF-8.
std::optional<std::string> current_executable();

}  // namespace velmora
