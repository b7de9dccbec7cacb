#include "core/tray/announcer.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "core/desktop/notify.h"
#include "core/desktop/url_opener.h"
#include "core/tray/menu_text.h"
#include "core/tray/sso_logins.h"
#include "core/tray/token_permission.h"
#include "core/tray/tray_status.h"

namespace velmora {
namespace {

// The next look is never further ahead than this: the main loop's timers run
// on a clock that stands still while the machine sleeps, and the wall clock
// may be set meanwhile, so a far expiry is looked at again now and then.
constexpr std::int64_t kLongestWaitMs = 15 * 60 * 1000;

Notice separate_warning(const ExpiryWarning& warning) {
  // A time beyond the calendar's range is shown as the raw value.
  const std::string when =
      format_local_time(warning.login.expiry_ms).value_or(std::to_string(warning.login.expiry_ms));
  // Only a web page is offered, as for the login notification.
  return {expiry_warning_body(warning, when),
          is_web_url(warning.login.url) ? warning.login.url : std::string(), OutageNotice::None,
          warning.login.expiry_ms, std::nullopt};
}

}  // namespace

void Announcer::observe(const ServiceSnapshot& snapshot) {
  observe_sso_logins(snapshot);
  if (snapshot.permission_notice && snapshot.permission_notice_number > permission_notice_number_) {
    decided_.push_back({token_permission_body(*snapshot.permission_notice), "", OutageNotice::None,
                        0, snapshot.permission_notice});
  }
  permission_notice_number_ =
      std::max(permission_notice_number_, snapshot.permission_notice_number);
  if (snapshot.has_token && !had_token_) token_found_ = true;
  had_token_ = snapshot.has_token;

  // Before any synchronisation the state is the one of start-up.
  std::int64_t polled_ms = std::numeric_limits<std::int64_t>::min();
  if (snapshot.polled) {
    polled_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.polled->time_since_epoch())
            .count();
  }
  observe(tray_state(read_tray_status(snapshot)) != TrayState::Offline,
          collect_login_expiries(snapshot), polled_ms);
}

void Announcer::observe_sso_logins(const ServiceSnapshot& snapshot) {
  for (const SsoLogin& login : collect_sso_logins(snapshot)) {
    if (!sso_notified_.insert(login.id).second) continue;
    // Only a web page is offered, as in the menu.
    decided_.push_back({sso_notification_body(login.id), is_web_url(login.url) ? login.url : "",
                        OutageNotice::None, 0, std::nullopt});
  }
  // A network seen in status "OK" (in a menu that lists the networks) is
  // announced again when it next needs a login.
  if (!snapshot.reachable) return;
  for (const auto& [id, network] : snapshot.networks) {
    if (string_member(network, "status", "REQUESTING_CONFIGURATION") == "OK") {
      sso_notified_.erase(id);
    }
  }
}

void Announcer::observe(bool answering, std::vector<LoginExpiry> logins,
                        std::optional<std::int64_t> polled_ms) {
  answering_ = answering;
  polled_ms_ = polled_ms;
  // The last answers are kept while the service is away, but what they say
  // of logins may no longer hold: no warning until it answers again.
  logins_ = answering ? std::move(logins) : std::vector<LoginExpiry>();
  fresh_ = true;
}

std::vector<Notice> Announcer::take_due(std::int64_t wall_ms, std::int64_t monotonic_ms) {
  // A resume or a clock change moves the wall clock and not the monotonic
  // one, whose timers meanwhile stood still or now wait for the wrong time.
  const std::int64_t offset = wall_ms - monotonic_ms;
  const bool jumped = clock_offset_ && (offset - *clock_offset_ > kClockJumpMs ||
                                        *clock_offset_ - offset > kClockJumpMs);
  clock_offset_ = offset;
  if (!fresh_ && !jumped && (!next_look_ || monotonic_ms < *next_look_)) return {};
  fresh_ = false;

  std::vector<Notice> notices = std::exchange(decided_, {});
  for (Notice& notice : expiry_notices(wall_ms)) notices.push_back(std::move(notice));
  switch (outage_.observe(answering_, monotonic_ms, polled_ms_.value_or(monotonic_ms))) {
    case OutageNotice::Lost:
      notices.push_back({service_lost_body(), "", OutageNotice::Lost, 0, std::nullopt});
      break;
    case OutageNotice::Back:
      notices.push_back({service_back_body(), "", OutageNotice::Back, 0, std::nullopt});
      break;
    case OutageNotice::None:
      break;
  }

  std::optional<std::int64_t> delay;
  if (const auto at = warnings_.next_due(logins_, wall_ms)) delay = *at - wall_ms;
  if (const auto at = outage_.next_due()) {
    delay = std::min(delay.value_or(kLongestWaitMs), *at - monotonic_ms);
  }
  next_look_.reset();
  if (delay) next_look_ = monotonic_ms + std::clamp<std::int64_t>(*delay, 0, kLongestWaitMs);
  return notices;
}

std::vector<Notice> Announcer::expiry_notices(std::int64_t wall_ms) {
  const std::vector<ExpiryWarning> warnings = warnings_.due(logins_, wall_ms);
  std::vector<Notice> notices;
  // Many networks due for the same warning at once (a node with many logins
  // at start-up) get one notification, not a burst of them.
  for (ExpiryWarningKind kind : {ExpiryWarningKind::Hour, ExpiryWarningKind::Day}) {
    std::vector<ExpiryWarning> of_kind;
    std::copy_if(warnings.begin(), warnings.end(), std::back_inserter(of_kind),
                 [&](const ExpiryWarning& w) { return w.kind == kind; });
    if (of_kind.size() > kMostSeparateWarnings) {
      // Holds while any of them is still ahead.
      std::int64_t last = 0;
      for (const ExpiryWarning& w : of_kind) last = std::max(last, w.login.expiry_ms);
      notices.push_back(
          {grouped_expiry_warning_body(of_kind), "", OutageNotice::None, last, std::nullopt});
    } else {
      for (const ExpiryWarning& warning : of_kind) notices.push_back(separate_warning(warning));
    }
  }
  return notices;
}

}  // namespace velmora
