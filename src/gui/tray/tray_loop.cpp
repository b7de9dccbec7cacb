#include "gui/tray/tray_loop.h"

#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/c_edge.h"
#include "core/desktop/menu_host.h"
#include "core/tray/children.h"
#include "core/tray/compose_menu.h"
#include "core/tray/menu_depth.h"
#include "core/tray/submenu_cap.h"
#include "gui/tray/native_tray.h"

namespace velmora {
namespace {

gboolean release_snapshot(gpointer data) {
  return at_c_edge("snapshot release", G_SOURCE_REMOVE, [data] {
    delete static_cast<SnapshotPtr*>(data);
    return G_SOURCE_REMOVE;
  });
}

// Freeing a big node's parsed networks takes a while (tens of thousands of
// values): done once the loop has nothing else to do, so that the panel's
// calls that follow a new menu are answered first.
void release_when_idle(SnapshotPtr snapshot) {
  if (!snapshot) return;
  g_idle_add_full(G_PRIORITY_LOW, release_snapshot, new SnapshotPtr(std::move(snapshot)), nullptr);
}

}  // namespace

std::vector<TrayMenuItem> compose_shown_menu(const ServiceSnapshot& snapshot) {
  std::vector<TrayMenuItem> rows = compose_menu(snapshot);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (host_draws_two_levels(menu_host_program(), desktop != nullptr ? desktop : ""))
    rows = flatten_to_two_levels(std::move(rows));
  return cap_submenu_rows(std::move(rows));
}

void refresh_menu(const ServiceSnapshot& snapshot, Tray& tray, std::string& installed_icon,
                  StatusGlance& glance) {
  glance.read(snapshot);
  // Asked again at every refresh: this writes the icon anew if it was
  // deleted. It is the icon of the state read now; the menu model changes
  // only what differs, so a new state alone leaves the menu's rows alone.
  std::string icon = glance.icon_path();
  std::optional<std::string> new_icon;
  if (icon != installed_icon) {
    new_icon = icon;
    installed_icon = std::move(icon);
  }
  tray.update(new_icon, compose_shown_menu(snapshot));
  glance.show();
}

bool tray_loop_turn(TrayContext& ctx, LatestSnapshot& latest, Tray& tray,
                    std::string& installed_icon, StatusGlance& glance) {
  // Closed windows are collected by their child watch (see children.h).
  if (!ctx.reap_by_watch) reap_children(ctx);
  // What is announced follows a new state (or time, in the glance), never
  // a turn by itself: the tray's own notifications wake the loop (the
  // server's replies, NotificationClosed and ActionInvoked), and a turn that
  // announced again would feed itself. The snapshot lives only while this
  // refresh reads it (and the loop's next idle moment): at the scale of a
  // big node its parsed networks are several times the size of the bytes
  // the worker keeps between.
  if (SnapshotPtr snapshot = latest.take()) {
    refresh_menu(*snapshot, tray, installed_icon, glance);
    release_when_idle(std::move(snapshot));
  }
  glance.announce();
  // Sleeps until an event arrives: a click, a D-Bus call, the worker's
  // wake-up after it published, or the glance's wake-up when a warning or
  // notice falls due.
  if (tray_loop(1) != 0) return false;
  return !ctx.quit_requested->load();
}

}  // namespace velmora
