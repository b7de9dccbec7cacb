#include "gui/tray/status_glance.h"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

#include "core/base/application_paths.h"
#include "core/desktop/notify.h"
#include "core/desktop/url_opener.h"
#include "core/tray/token_permission.h"
#include "gui/tray/native_tray.h"
#include "gui/tray/tray_icon.h"

namespace velmora {
namespace {

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A century ahead on the wall clock: the timer is there to be cancelled,
// never to expire.
void arm_clock_jump_timer(int fd) {
  constexpr time_t kCenturySeconds = 100LL * 365 * 24 * 3600;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  itimerspec far{};
  far.it_value.tv_sec = now.tv_sec + kCenturySeconds;
  ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
}

}  // namespace

StatusGlance::StatusGlance(Clock wall, Clock monotonic, std::shared_ptr<CommandChannel> commands,
                           OutageTimings timings)
    : wall_(std::move(wall)),
      monotonic_(std::move(monotonic)),
      commands_(std::move(commands)),
      permission_record_(token_permission_record_path(application_paths().application_home)),
      announcer_(timings) {}

StatusGlance::StatusGlance(std::shared_ptr<CommandChannel> commands, OutageTimings timings)
    : StatusGlance(wall_ms, monotonic_ms, std::move(commands), timings) {
  watch_clock_jumps();
}

StatusGlance::~StatusGlance() {
  if (wake_source_ != 0) g_source_remove(wake_source_);
  if (clock_jump_source_ != 0) g_source_remove(clock_jump_source_);
  if (clock_jump_fd_ >= 0) ::close(clock_jump_fd_);
}

void StatusGlance::watch_clock_jumps() {
  clock_jump_fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (clock_jump_fd_ < 0) return;
  arm_clock_jump_timer(clock_jump_fd_);
  // The wake-up itself does nothing: the loop turn it ends lets the
  // announcer see the jump (Announcer::take_due).
  clock_jump_source_ = g_unix_fd_add(
      clock_jump_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer) -> gboolean {
        std::uint64_t expirations = 0;
        // ECANCELED: the clock was set; the timer is armed again.
        if (::read(fd, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
          arm_clock_jump_timer(fd);
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

void StatusGlance::raise(const Notice& notice) {
  if (notice.permission) {
    record_token_permission_notice(*notice.permission, permission_record_);
    // The action asks once more (it runs on the main thread, like a menu click).
    notify_with_action(
        notice.body, _(kTokenPermissionAction),
        [commands = commands_, record = permission_record_] {
          ask_for_token_permission_again(*commands, record);
        },
        NotificationLife::Resident);
    return;
  }
  // What a notification server that was away is given late must still be
  // true then: an outage notice until the next one (and a "reachable again"
  // only with its "not reachable"), a warning until its expiry.
  StillHolds holds;
  if (notice.outage == OutageNotice::Lost) {
    const std::uint64_t mine = ++*outage_notices_;
    // Whether it was given up: its "reachable again" then goes with it.
    lost_dropped_ = std::make_shared<std::atomic<bool>>(false);
    holds = [counter = outage_notices_, mine, dropped = lost_dropped_] {
      const bool still = counter->load() == mine;
      if (!still) dropped->store(true);
      return still;
    };
  } else if (notice.outage == OutageNotice::Back) {
    const std::uint64_t mine = ++*outage_notices_;
    holds = [counter = outage_notices_, mine, lost_dropped = lost_dropped_] {
      return counter->load() == mine && !(lost_dropped && lost_dropped->load());
    };
  } else if (notice.expiry_ms > 0) {
    holds = [wall = wall_, expiry = notice.expiry_ms] { return wall() < expiry; };
  }
  if (notice.url.empty()) {
    notify(notice.body, std::move(holds));
    return;
  }
  notify_with_action(
      notice.body, _(kSsoLoginActionLabel), [url = notice.url] { open_login_url(url); },
      NotificationLife::Transient, std::move(holds));
}

void StatusGlance::read(const ServiceSnapshot& snapshot) {
  const TrayStatusInput input = read_tray_status(snapshot);
  fresh_poll_asked_ = false;
  state_ = tray_state(input);
  title_ = tray_title(input);
  announcer_.observe(snapshot);
}

std::string StatusGlance::icon_path() const {
  return tray_icon_name(state_);
}

void StatusGlance::show() const {
  // Asked at every refresh, like the icon: written again if it was deleted.
  const std::string attention_icon = tray_icon_name(TrayState::Attention);
  tray_set_status(state_ == TrayState::Attention ? 1 : 0, attention_icon.c_str());
  const std::string attention_desc = tray_icon_description(TrayState::Attention);
  const std::string icon_desc = tray_icon_description(state_);
  tray_set_icon_descriptions(icon_desc.c_str(), attention_desc.c_str());
  tray_set_title(title_.c_str());
}

void StatusGlance::announce() {
  for (const Notice& notice : announcer_.take_due(wall_(), monotonic_())) raise(notice);
  if (announcer_.take_token_found()) drop_token_permission_record(permission_record_);
  // The outage notice waits for a poll made from now on; its state comes as
  // a new snapshot, whatever it says.
  if (announcer_.wants_fresh_poll() && commands_ && !fresh_poll_asked_) {
    commands_->want_sync_seen();
    fresh_poll_asked_ = true;
  }
  wake_at(announcer_.next_look());
}

// With a wake-up armed for 5000, a request for 8000 leaves it, as the turn at 5000 asks again; one
// for 3000 replaces it.
void StatusGlance::wake_at(std::optional<std::int64_t> at) {
  if (!at) {
    if (wake_source_ != 0) g_source_remove(wake_source_);
    wake_source_ = 0;
    return;
  }
  // One armed wake-up at a time; an earlier one serves as well.
  if (wake_source_ != 0 && wake_at_ <= *at) return;
  if (wake_source_ != 0) g_source_remove(wake_source_);
  wake_at_ = *at;
  // A time already past gives 0: 5000 on a clock at 5200 would be -200, a huge delay once
  // unsigned.
  const std::int64_t delay = std::max<std::int64_t>(0, *at - monotonic_());
  // The wake-up itself does nothing: the loop turn it ends raises what is due.
  wake_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay),
      [](gpointer self) -> gboolean {
        // Returning G_SOURCE_REMOVE destroys the source, so its id must not be kept for a later
        // g_source_remove.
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
