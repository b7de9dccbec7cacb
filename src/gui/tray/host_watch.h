// Whether anything shows the tray's icon at this moment: a
// StatusNotifierWatcher with a registered host that lists our item, or an X
// system tray that embedded the icon the indicator shows itself while no
// panel hosts it. Watched, not polled: the watcher's signals and its name's
// owner say when to ask again.
#pragma once

#include <gio/gio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TrayHostChanged)(int hosted, void* data);

// Starts watching on `bus`, the connection the indicator registers over
// (our item is the one registered from its unique name). Once per process.
void tray_host_watch_start(GDBusConnection* bus);
// The fallback icon was embedded by an X system tray (non-zero) or is no
// longer (zero, also when it goes).
void tray_host_watch_embedded(int embedded);
// Non-zero while something hosts the icon.
int tray_host_watch_hosted(void);
// Called on the main loop whenever that changes. One listener; null removes it.
void tray_on_host_changed(TrayHostChanged listener, void* data);

// Whether the watcher's properties (its "GetAll" answer, "(a{sv})") say
// that a host is registered and that it lists the item of `unique_name`
// (items are listed as the registering name followed by the object path,
// or as the path alone).
int tray_watcher_hosts(GVariant* properties, const char* unique_name, const char* item_path);

#ifdef __cplusplus
}
#endif
