// Where the panel draws only two levels of the menu (GNOME Shell's
// AppIndicator extension opens a submenu inside a submenu empty), the rows of
// a third level stand in their parent's submenu under a greyed heading, so
// every row stays reachable. The composition keeps its own shape; this is a
// transformation of its rows, decided in one place from the host.
#pragma once

#include <string_view>
#include <vector>

#include "core/tray/tray_menu_item.h"

namespace velmora {

// Whether the host that shows the menu draws only two levels: the program
// that owns the StatusNotifierWatcher is GNOME Shell (`watcher_program` is
// its process name, empty when unknown or when there is no watcher), or,
// when the watcher's program is unknown, the session's XDG_CURRENT_DESKTOP
// names GNOME among its colon-separated desktops.
bool host_draws_two_levels(std::string_view watcher_program, std::string_view current_desktop);

// The rows with every submenu below the second level flattened into its
// parent: a disabled row with the submenu's label, then its rows (their own
// submenus flattened likewise). A submenu without rows still produces
// nothing. Rows, labels and actions are otherwise those given, in order.
std::vector<TrayMenuItem> flatten_to_two_levels(std::vector<TrayMenuItem> rows);

}  // namespace velmora
