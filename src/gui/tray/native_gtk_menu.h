// The menu as GTK draws it, built from the same row arrays as the exported
// tree.
#pragma once

#include "gui/tray/tray_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _GtkMenu;
struct _GtkMenuItem;

// Builds a GTK menu from a row array.
struct _GtkMenu* _tray_menu(CTrayMenu* rows);
// The same menu with each top-level submenu's items made only as it is
// shown; hidden again, such a submenu gives them back at the first update.
struct _GtkMenu* tray_menu_new_on_demand(CTrayMenu* rows);
// Makes `menu` (built by either) show `rows`: item by item, an item of
// the row's kind (separator, check, submenu) is kept and given the row's
// label, state, sensitivity and callback where they differ; an item of
// another kind is replaced; items past the last row are destroyed and rows
// past the last item appended.
void tray_menu_update(struct _GtkMenu* menu, CTrayMenu* rows);
// Calls the row's `cb` with the row's address (the items' "activate"
// handler passes it the row the item shows now).
void _tray_menu_cb(struct _GtkMenuItem* menu_item, void* row);

#ifdef __cplusplus
}
#endif
