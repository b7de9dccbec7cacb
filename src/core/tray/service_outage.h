// Whether to tell the user that the service went away or came back: once
// when it has not answered (or reported itself offline) for 30 s after it
// answered in this run, and once when it answers again after that notice.
// A service that keeps coming and going is not announced at every turn:
// after a "back" notice, the next "lost" notice waits until the service has
// been silent for 30 s again and 5 minutes have passed since that "back".
// The clock is the caller's (a monotonic one: a wall-clock jump must not
// make or hide an outage).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

inline constexpr std::int64_t kOutageGraceMs = 30 * 1000;
inline constexpr std::int64_t kOutageQuietMs = 5 * 60 * 1000;

enum class OutageNotice { None, Lost, Back };

class ServiceOutage {
 public:
  // Whether the service answers now (reachable and not reporting itself
  // offline), at `now_ms`; the notice to raise, if any.
  OutageNotice observe(bool answering, std::int64_t now_ms);

  // When the lost notice falls due if nothing changes meanwhile.
  std::optional<std::int64_t> next_due() const;

 private:
  bool answered_ = false;  // in this run; before that the waiting menu says it
  std::optional<std::int64_t> silent_since_;
  bool lost_notified_ = false;
  std::optional<std::int64_t> back_notified_at_;
};

std::string service_lost_body();
std::string service_back_body();

}  // namespace velmora
