#include "core/tray/service_outage.h"

#include "core/base/i18n.h"

namespace velmora {

OutageNotice ServiceOutage::observe(bool answering, std::int64_t now_ms) {
  if (answering) {
    answered_ = true;
    silent_since_.reset();
    if (!lost_notified_) return OutageNotice::None;
    lost_notified_ = false;
    return OutageNotice::Back;
  }
  if (!answered_ || lost_notified_) return OutageNotice::None;
  if (!silent_since_) silent_since_ = now_ms;
  if (now_ms - *silent_since_ < kOutageGraceMs) return OutageNotice::None;
  lost_notified_ = true;
  return OutageNotice::Lost;
}

std::optional<std::int64_t> ServiceOutage::next_due() const {
  if (!silent_since_ || lost_notified_) return std::nullopt;
  return *silent_since_ + kOutageGraceMs;
}

std::string service_lost_body() {
  return _("The Velmora service is not reachable. The networks in the menu are no longer shown.");
}

std::string service_back_body() {
  return _("The Velmora service is reachable again.");
}

}  // namespace velmora
