// Command line of velmora-sim.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora_sim {

struct Options {
  std::uint16_t port = 9993;  // 0: let the system pick a free port
  std::optional<std::string> token;
  std::optional<std::filesystem::path> service_home;
  std::string scenario = "empty";
  std::chrono::milliseconds join_delay{0};
  std::optional<std::filesystem::path> log_file;
  std::uint16_t hub_port = 9994;
  bool help = false;
};

// A command line that cannot be used; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Accepts "--name value" and
// "--name=value". Throws UsageError.
Options parse_options(const std::vector<std::string>& args);

extern const char* const USAGE;

}  // namespace velmora_sim
