#include "core/tray/service_outage.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/base/i18n.h"

namespace velmora {
namespace {

// A non-negative decimal integer of at most 12 digits (some thirty years of
// milliseconds), all of `text`.
std::optional<std::int64_t> milliseconds(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

OutageTimings outage_timings_from(const char* text) {
  if (text == nullptr) return {};
  const std::string_view value(text);
  const auto comma = value.find(',');
  if (comma == std::string_view::npos) return {};
  const auto grace = milliseconds(value.substr(0, comma));
  const auto quiet = milliseconds(value.substr(comma + 1));
  if (!grace || !quiet) return {};
  return {*grace, *quiet};
}

OutageNotice ServiceOutage::observe(bool answering, std::int64_t now_ms, std::int64_t polled_ms) {
  wants_fresh_poll_ = false;
  if (answering) {
    answered_ = true;
    silent_since_.reset();
    // Only an outage that was announced is announced as over.
    if (!lost_notified_) return OutageNotice::None;
    lost_notified_ = false;
    back_notified_at_ = now_ms;
    return OutageNotice::Back;
  }
  if (!answered_ || lost_notified_) return OutageNotice::None;
  // Silent since the poll that first found it so began, not since the turn
  // that saw its answer: a poll that waits out a hung service takes seconds.
  if (!silent_since_) silent_since_ = std::min(polled_ms, now_ms);
  const std::int64_t due = *next_due();
  if (now_ms < due) return OutageNotice::None;
  if (polled_ms < due) {
    wants_fresh_poll_ = true;
    return OutageNotice::None;
  }
  lost_notified_ = true;
  return OutageNotice::Lost;
}

std::optional<std::int64_t> ServiceOutage::next_due() const {
  if (!silent_since_ || lost_notified_ || wants_fresh_poll_) return std::nullopt;
  std::int64_t due = *silent_since_ + timings_.grace_ms;
  if (back_notified_at_) due = std::max(due, *back_notified_at_ + timings_.quiet_ms);
  return due;
}

std::string service_lost_body() {
  return _("The Velmora service is not reachable. The networks in the menu are no longer shown.");
}

std::string service_back_body() {
  return _("The Velmora service is reachable again.");
}

}  // namespace velmora
