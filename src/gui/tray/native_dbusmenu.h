// The menu as panels read it: a tree of dbusmenu items, one per row, built
// straight from the row arrays. The tree knows nothing of who exports it:
// it reports which top-level rows changed, and its owner decides what that
// means for anything kept about them.
#pragma once

#include "gui/tray/tray_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _DbusmenuMenuitem;

// Told about a top-level row whose item (its properties or anything under
// it) changed; `item` is that row's item, a child of the root.
typedef void (*TrayRowChanged)(struct _DbusmenuMenuitem* item, void* data);

// Builds the tree (a root holding one item per row); a click on an item runs
// its row's `cb`. A click that flips a check mark reports the row it
// changed to `clicked` (which may be null) with `data`.
struct _DbusmenuMenuitem* tray_dbusmenu_new(CTrayMenu* rows, TrayRowChanged clicked, void* data);
// Makes the tree show `rows`: only the properties and children that differ
// change, and each kept top-level row that changed is reported to `changed`
// (which may be null) with `data`. Rows added or removed at the top are the
// root's own change and are not reported.
void tray_dbusmenu_update(struct _DbusmenuMenuitem* root, CTrayMenu* rows, TrayRowChanged changed,
                          void* data);
// A row's text as a dbusmenu label: every "_" doubled, since a single one
// marks an access key there (a new string for g_free).
char* tray_dbusmenu_label(const char* text);

#ifdef __cplusplus
}
#endif
