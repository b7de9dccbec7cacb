/*
 * Raises a desktop notification once the icon has gone unhosted long enough, with actions chosen
 * to fit the desktop. Host changes and a one-shot GLib timer lead to the same step, which asks the
 * presence record whether the notice is due and then sets the timer anew from its next check. When
 * it is due, GNOME Shell is asked about the extension first, and the notification is built from
 * that answer.
 */
#include "gui/tray/host_notice.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/c_edge.h"
#include "core/base/i18n.h"
#include "core/desktop/gnome_extensions.h"
#include "core/desktop/notify.h"
#include "gui/tray/host_watch.h"
#include "gui/tray/native_tray.h"

namespace velmora {
namespace {

HostRemedy remedy_for(GnomeExtension extension) {
  switch (extension) {
    case GnomeExtension::Installed:
      return HostRemedy::TurnOnGnomeExtension;
    case GnomeExtension::Missing:
      return HostRemedy::InstallGnomeExtension;
    case GnomeExtension::NoShell:
      break;
  }
  return HostRemedy::DesktopNeedsTray;
}

}  // namespace

HostNotice::HostNotice(GDBusConnection* bus) : bus_(bus), presence_(HostPresence::Clock::now()) {
  // Fed in by hand, as the listener hears only of later changes.
  presence_.hosted(tray_host_watch_hosted() != 0, HostPresence::Clock::now());
  tray_on_host_changed(host_changed, this);
  look();
}

// The listener and the timer both hold a bare `this`, so both must go first.
HostNotice::~HostNotice() {
  tray_on_host_changed(nullptr, nullptr);
  if (timer_ != 0) g_source_remove(timer_);
}

void HostNotice::host_changed(int hosted, void* self) {
  at_c_edge("host watch", [&] {
    auto* notice = static_cast<HostNotice*>(self);
    notice->presence_.hosted(hosted != 0, HostPresence::Clock::now());
    notice->look();
  });
}

gboolean HostNotice::due(gpointer self) {
  at_c_edge("host notice timer", [&] {
    auto* notice = static_cast<HostNotice*>(self);
    // This source ends on return, so its id is dropped before look() may store a new one.
    notice->timer_ = 0;
    notice->look();
  });
  return G_SOURCE_REMOVE;
}

// Says it when it is due, else wakes the loop when it will be: one timer
// while no host is seen, none otherwise.
void HostNotice::look() {
  const auto now = HostPresence::Clock::now();
  if (presence_.take_notice(now)) say();
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  const auto next = presence_.next_check();
  if (!next) return;
  // Rounded up so the timer cannot fire early: 1.2 ms left waits 2 ms. A moment already past waits
  // 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
  timer_ = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)), due, this);
}

void HostNotice::say() {
  // Captures the bus and not `this`, so the callback does not depend on the notice still existing.
  ask_gnome_appindicator(bus_, [bus = bus_](GnomeExtension extension) {
    const HostRemedy remedy = remedy_for(extension);
    std::vector<NotificationAction> actions;
    if (remedy == HostRemedy::TurnOnGnomeExtension) {
      actions.push_back({_(kTurnOnExtensionAction), [bus] { enable_gnome_appindicator(bus); }});
    }
    actions.push_back({_(kOpenMenuWindowAction), [] { tray_show_menu_window(nullptr); }});
    // Kept where the desktop keeps notifications: it is said only once.
    notify_with_actions(no_host_notice_body(remedy), std::move(actions),
                        NotificationLife::Resident);
  });
}

}  // namespace velmora
