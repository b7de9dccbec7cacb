#include "request_log.h"

#include <stdexcept>

namespace velmora_sim {

Json to_json(const LoggedRequest& entry) {
  return Json{{"method", entry.method},
              {"path", entry.path},
              {"body", entry.body},
              {"auth_ok", entry.auth_ok},
              {"status", entry.status}};
}

RequestLog::RequestLog(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  file_.open(*file, std::ios::app | std::ios::binary);
  if (!file_) throw std::runtime_error("cannot open log file " + file->string());
}

void RequestLog::record(LoggedRequest entry) {
  if (file_.is_open()) {
    // Flushed per line so that a test or a person tailing the file sees each
    // request as it happens.
    file_ << dump(to_json(entry)) << '\n' << std::flush;
  }
  entries_.push_back(std::move(entry));
}

Json RequestLog::entries() const {
  Json list = Json::array();
  for (const LoggedRequest& entry : entries_) list.push_back(to_json(entry));
  return list;
}

}  // namespace velmora_sim
