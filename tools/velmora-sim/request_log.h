// Every request of the local API the stand-in received, for tests to read
// back, optionally also appended to a file as one JSON line each.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "http_types.h"

namespace velmora_sim {

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string body;
  bool auth_ok = false;
  unsigned status = 0;  // 0: not answered (a hanging override)
};

Json to_json(const LoggedRequest& entry);

class RequestLog {
 public:
  // Throws std::runtime_error when the file cannot be opened for appending.
  explicit RequestLog(const std::optional<std::filesystem::path>& file);

  void record(LoggedRequest entry);
  void clear() { entries_.clear(); }
  Json entries() const;

 private:
  std::vector<LoggedRequest> entries_;
  std::ofstream file_;
};

}  // namespace velmora_sim
