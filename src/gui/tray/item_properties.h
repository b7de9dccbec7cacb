// What panels read of the indicator's StatusNotifierItem beyond what the
// indicator library exports: a `ToolTip` (the title, for hosts that show
// only that property) and no empty label (a host that finds the label
// property draws the label instead of the icon, even an empty one). The
// library owns the item; its Properties replies are amended on their way
// out, on GDBus's thread, by a route on the tray's one filter of its bus
// connection (bus_filter.h).
#pragma once

#include <gio/gio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TrayItemProperties TrayItemProperties;

// Starts amending the replies of the item exported at `item_path` on `bus`.
TrayItemProperties* tray_item_properties_new(GDBusConnection* bus, const char* item_path);
// Stops amending.
void tray_item_properties_free(TrayItemProperties* item);
// How many GetAll calls wait for their reply to be amended (exposed for
// tests: calls that want no reply are never counted, so this stays small).
size_t tray_item_properties_waiting(TrayItemProperties* item);

// The tooltip: the icon shown and the title. A change is announced to the
// panels (NewToolTip).
void tray_item_properties_set_tooltip(TrayItemProperties* item, const char* icon,
                                      const char* title);

// The item's properties ("a{sv}", as the library gives them) as panels get
// them: an empty `XAyatanaLabel` and `XAyatanaLabelGuide` left out, and a
// `ToolTip` (icon name, no pixmaps, `title`, no body) added. A new floating
// value.
GVariant* tray_item_properties_amend(GVariant* properties, const char* icon, const char* title);

#ifdef __cplusplus
}
#endif
