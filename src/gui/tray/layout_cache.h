// The whole exported menu, kept ready as the answer a panel gets when it
// asks for all of it at once (GetLayout of the root, every level, every
// property). Building that answer walks every item, which at tens of
// thousands of rows takes longer than a panel waits; kept per top-level row,
// only the rows that changed are built again, and the answer goes out from
// GDBus's own thread without waiting for the main loop.
#pragma once

#include <gio/gio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct _DbusmenuMenuitem;
struct _DbusmenuServer;

typedef struct TrayLayoutCache TrayLayoutCache;

// The dbusmenu library's own builder of an item's layout ("(ia{sv}av)",
// `recurse` levels of children, every property when `properties` is null):
// exported, though left out of its public headers. Building with it keeps
// every answer what the server would have built itself, and marks the items
// as sent, so that the server passes their later changes on.
GVariant* dbusmenu_menuitem_build_variant(struct _DbusmenuMenuitem* mi, const gchar** properties,
                                          gint recurse);

// A cache of the tree under `root` (which it keeps alive). `server`, when
// given, is the server exporting `root`: its layout revision goes into each
// answer once the server has announced it.
TrayLayoutCache* _tray_layout_cache_new(struct _DbusmenuMenuitem* root,
                                        struct _DbusmenuServer* server);
// Starts answering whole-menu GetLayout calls for `path` on `bus`; other
// calls, and all of them while nothing is published, go on to the server.
void _tray_layout_cache_serve(TrayLayoutCache* cache, GDBusConnection* bus, const char* path);
// Stops answering and drops the cache.
void _tray_layout_cache_free(TrayLayoutCache* cache);

// Forgets what was built for the top-level row holding `item` (a property or
// a child of it, at any depth, changed).
void _tray_layout_cache_forget(struct _DbusmenuMenuitem* item);
// Builds what was forgotten and publishes the answer; call it after every
// change, before returning to the main loop.
void _tray_layout_cache_publish(TrayLayoutCache* cache);
// The cache of the tree `root` heads, or null.
TrayLayoutCache* _tray_layout_cache_of(struct _DbusmenuMenuitem* root);
// One item changed: forgets its top-level row and publishes again.
void _tray_layout_cache_changed(struct _DbusmenuMenuitem* item);
// While suspended (the server shows another tree) nothing is published and
// every call goes on to the server; resuming publishes again.
void _tray_layout_cache_suspend(TrayLayoutCache* cache, gboolean suspended);

// A new reference to the published answer, "(u(ia{sv}av))", or null
// (exposed for tests).
GVariant* _tray_layout_cache_answer(TrayLayoutCache* cache);

#ifdef __cplusplus
}
#endif
