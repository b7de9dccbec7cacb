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

// Told, on GDBus's thread, of every GetLayout call on the served path,
// whether the cache answers it or the server does (on the main loop).
typedef void (*TrayLayoutPassedOn)(void* data);

// A cache of the tree under `root` (which it keeps alive). `server`, when
// given, is the server exporting `root`: its layout revision goes into each
// answer once the server has announced it.
TrayLayoutCache* tray_layout_cache_new(struct _DbusmenuMenuitem* root,
                                       struct _DbusmenuServer* server);
// Starts answering GetLayout calls for `path` on `bus`, as a route on the
// tray's one filter of that connection: the whole menu, and any part of it
// (rows below a submenu nobody opened are not items, so only the cache has
// them), with every property or those named; the top level alone, and every
// call while nothing is published, go on to the server.
// `passed_on` (which may be null) hears of every GetLayout call on `path`.
void tray_layout_cache_serve(TrayLayoutCache* cache, GDBusConnection* bus, const char* path,
                             TrayLayoutPassedOn passed_on, void* data);
// Told, on the main loop and before the server handles the call, of each
// item a panel's call acts on (AboutToShow, Event other than "closed",
// GetProperty, their groups, and a GetLayout the server answers), so that
// it can be built first (tray_dbusmenu_open). Set before serving.
typedef void (*TrayLayoutOpening)(int id, void* data);
void tray_layout_cache_on_opening(TrayLayoutCache* cache, TrayLayoutOpening opening, void* data);
// Stops answering and drops the cache.
void tray_layout_cache_free(TrayLayoutCache* cache);

// Forgets what was built for a top-level row: `item`, a child of the root,
// or something under it changed.
void tray_layout_cache_forget(TrayLayoutCache* cache, struct _DbusmenuMenuitem* item);
// Builds what was forgotten or added and publishes the answer; called after
// every change, before returning to the main loop.
void tray_layout_cache_publish(TrayLayoutCache* cache);
// A top-level row whose submenu was built because a panel opened it (see
// tray_dbusmenu_on_built): its part is built again from the items (the same
// layout), and the LayoutUpdated the server sends for the new children is
// not sent on when nothing else changed meanwhile: the panel asked for
// those rows and has them.
void tray_layout_cache_built(TrayLayoutCache* cache, struct _DbusmenuMenuitem* item);
// While suspended (the server shows another tree) nothing is published and
// every call goes on to the server; resuming publishes again.
void tray_layout_cache_suspend(TrayLayoutCache* cache, gboolean suspended);

// A new reference to the published answer, "(u(ia{sv}av))", or null.
GVariant* tray_layout_cache_answer(TrayLayoutCache* cache);

#ifdef __cplusplus
}
#endif
