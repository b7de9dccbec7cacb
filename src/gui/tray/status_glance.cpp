#include "gui/tray/status_glance.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/desktop/notify.h"
#include "core/desktop/url_opener.h"
#include "gui/tray/native_tray.h"
#include "gui/tray/tray_icon.h"

namespace velmora {
namespace {

std::int64_t wall_ms() {
  return static_cast<std::int64_t>(ms_since_epoch());
}

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void raise_notice(const Notice& notice) {
  if (notice.url.empty()) {
    notify(notice.body);
    return;
  }
  notify_with_action(notice.body, _(kSsoLoginActionLabel),
                     [url = notice.url] { open_login_url(url); });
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
  std::vector<LoginExpiry> logins;
  {
    auto guard = client->lock();
    input = read_tray_status(*guard);
    logins = collect_login_expiries(*guard);
  }
  state_ = tray_state(input);
  title_ = tray_title(input);
  announcer_.observe(state_ != TrayState::Offline, std::move(logins));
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
  for (const Notice& notice : announcer_.take_due(wall_(), monotonic_())) raise_notice(notice);
  wake_at(announcer_.next_look());
}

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
  const std::int64_t delay = std::max<std::int64_t>(0, *at - monotonic_());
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
