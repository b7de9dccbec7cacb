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

// The two spans of the rule: silent this long before the lost notice
// (`grace_ms`), and at least this long after a "back" (`quiet_ms`).
struct OutageTimings {
  std::int64_t grace_ms = kOutageGraceMs;
  std::int64_t quiet_ms = kOutageQuietMs;
  bool operator==(const OutageTimings&) const = default;
};

// The environment variable that shortens the spans for tests: "GRACE,QUIET"
// in milliseconds. Read once, at the tray's start.
inline constexpr char kTestOutageVariable[] = "VELMORA_UI_TEST_OUTAGE_MS";

// The timings `text` (the variable's value) asks for: two non-negative
// decimal integers separated by one comma; the product's own for anything
// else, and when unset (null).
OutageTimings outage_timings_from(const char* text);

enum class OutageNotice { None, Lost, Back };

class ServiceOutage {
 public:
  explicit ServiceOutage(OutageTimings timings = {}) : timings_(timings) {}

  // Whether the service answers now (reachable and not reporting itself
  // offline), at `now_ms`, by a poll that began at `polled_ms`; the notice
  // to raise, if any. The lost notice is decided only on a poll that began
  // once it was due: an older failed poll may predate the service's return.
  // Until such a poll comes, wants_fresh_poll() says so.
  OutageNotice observe(bool answering, std::int64_t now_ms, std::int64_t polled_ms);
  // By a poll of this moment.
  OutageNotice observe(bool answering, std::int64_t now_ms) {
    return observe(answering, now_ms, now_ms);
  }

  // When the lost notice falls due if nothing changes meanwhile; absent
  // while it waits for a fresh poll.
  std::optional<std::int64_t> next_due() const;
  bool wants_fresh_poll() const { return wants_fresh_poll_; }

 private:
  OutageTimings timings_;
  bool answered_ = false;  // in this run; before that the waiting menu says it
  std::optional<std::int64_t> silent_since_;
  bool lost_notified_ = false;
  std::optional<std::int64_t> back_notified_at_;
  bool wants_fresh_poll_ = false;
};

std::string service_lost_body();
std::string service_back_body();

}  // namespace velmora
