#include "gui/tray/status_glance.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "core/desktop/notify.h"
#include "core/desktop/url_opener.h"
#include "core/tray/menu_text.h"
#include "gui/tray/native_tray.h"
#include "gui/tray/tray_icon.h"

namespace velmora {
namespace {

// A wake-up is never armed further ahead than this: the main loop's timers
// run on a clock that stands still while the machine sleeps, and the wall
// clock may be set meanwhile, so a far expiry is looked at again now and then.
constexpr std::int64_t kLongestWaitMs = 15 * 60 * 1000;

std::int64_t wall_ms() {
  return static_cast<std::int64_t>(ms_since_epoch());
}

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void raise_expiry_warning(const ExpiryWarning& warning) {
  // A time beyond the calendar's range is shown as the raw value.
  const std::string when =
      format_local_time(warning.login.expiry_ms).value_or(std::to_string(warning.login.expiry_ms));
  const std::string body = expiry_warning_body(warning, when);
  // Only a web page is offered, as for the login notification.
  if (!is_web_url(warning.login.url)) {
    notify(body);
    return;
  }
  notify_with_action(body, _(kSsoLoginActionLabel),
                     [url = warning.login.url] { open_login_url(url); });
}

}  // namespace

StatusGlance::StatusGlance(Clock wall, Clock monotonic)
    : wall_(std::move(wall)), monotonic_(std::move(monotonic)) {}

StatusGlance::StatusGlance() : StatusGlance(wall_ms, monotonic_ms) {}

StatusGlance::~StatusGlance() {
  if (wake_source_ != 0) g_source_remove(wake_source_);
}

void StatusGlance::read(const SharedClient& client) {
  TrayStatusInput input;
  {
    auto guard = client->lock();
    input = read_tray_status(*guard);
    logins_ = collect_login_expiries(*guard);
  }
  state_ = tray_state(input);
  title_ = tray_title(input);
  // The last answers are kept while the service is away, but what they say
  // of logins may no longer hold: no warning until it answers again.
  if (state_ == TrayState::Offline) logins_.clear();
}

std::string StatusGlance::icon_path() const {
  return tray_icon_name(state_);
}

void StatusGlance::show() const {
  // Asked at every refresh, like the icon: written again if it was deleted.
  const std::string attention_icon = tray_icon_name(TrayState::Attention);
  tray_set_status(state_ == TrayState::Attention ? 1 : 0, attention_icon.c_str());
  tray_set_title(title_.c_str());
}

void StatusGlance::announce() {
  const std::int64_t now = wall_();
  for (const ExpiryWarning& warning : warnings_.due(logins_, now)) raise_expiry_warning(warning);

  const std::int64_t tick = monotonic_();
  switch (outage_.observe(state_ != TrayState::Offline, tick)) {
    case OutageNotice::Lost:
      notify(service_lost_body());
      break;
    case OutageNotice::Back:
      notify(service_back_body());
      break;
    case OutageNotice::None:
      break;
  }

  std::optional<std::int64_t> delay;
  if (const auto at = warnings_.next_due(logins_, now)) delay = *at - now;
  if (const auto at = outage_.next_due()) {
    delay = std::min(delay.value_or(std::numeric_limits<std::int64_t>::max()), *at - tick);
  }
  wake_in(delay);
}

void StatusGlance::wake_in(std::optional<std::int64_t> delay_ms) {
  const std::int64_t now = monotonic_();
  if (!delay_ms) {
    if (wake_source_ != 0) g_source_remove(wake_source_);
    wake_source_ = 0;
    return;
  }
  const std::int64_t delay = std::clamp<std::int64_t>(*delay_ms, 0, kLongestWaitMs);
  // One armed wake-up at a time; an earlier one serves as well.
  if (wake_source_ != 0 && wake_at_ <= now + delay) return;
  if (wake_source_ != 0) g_source_remove(wake_source_);
  wake_at_ = now + delay;
  // The wake-up itself does nothing: the loop turn it ends raises what is due.
  wake_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay),
      [](gpointer self) -> gboolean {
        static_cast<StatusGlance*>(self)->wake_source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void write_state_icons() {
  for (TrayState state : {TrayState::Normal, TrayState::Offline, TrayState::Attention}) {
    tray_icon_name(state);
  }
}

}  // namespace velmora
