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
// The same tree, with each top-level submenu turned into items only when a
// panel opens it: asks it "AboutToShow", tells it "opened", or acts on a row
// below it (tray_dbusmenu_open). Until then its rows have IDs of their own
// (from a block kept for that submenu) and cost only their values; an
// update that changes them reports the submenu's row. Built, it follows the
// rows as the rest of the tree does, until it is released: `release_ms`
// after a panel told it "closed", or at the first update after that (or
// long after it was last opened). Building or releasing one is reported to
// `changed` (as a click is).
struct _DbusmenuMenuitem* tray_dbusmenu_new_on_demand(CTrayMenu* rows, TrayRowChanged changed,
                                                      void* data, unsigned release_ms);
// Told, in place of `changed`, when a submenu was built for a panel that
// opens it: its items show what its rows showed, with the same IDs.
void tray_dbusmenu_on_built(struct _DbusmenuMenuitem* root, TrayRowChanged built, void* data);
// How many times children came or went in the tree under `root`, building
// a submenu for a panel aside: each is what the server announces with
// LayoutUpdated.
unsigned tray_dbusmenu_reshaped(struct _DbusmenuMenuitem* root);
// A panel asks about item `id`: the top-level submenu it is or lies below is
// built (if it is not) and counts as opened. Returns whether `id` was such.
int tray_dbusmenu_open(struct _DbusmenuMenuitem* root, int id);
// Whether a top-level row's items are built (always, but for a submenu of
// a tree built on demand that nobody opened).
int tray_dbusmenu_built(struct _DbusmenuMenuitem* item);
// A top-level row's layout as the server would give it with every row
// below, built or not ("(ia{sv}av)", every level and property; floating).
struct _GVariant* tray_dbusmenu_layout(struct _DbusmenuMenuitem* item);

// The rows of a top-level submenu not built whose rows are packed, and the
// ID its first row has (the rest follow in order); null for any other row.
const CTrayFolded* tray_dbusmenu_folded(struct _DbusmenuMenuitem* item, int* first_id);
// The layout of such a row from `bare` (its own "(ia{sv}av)" without
// children) and its held rows, the first with ID `first_id`: what
// tray_dbusmenu_layout gives, made from values alone, on any thread
// (floating).
struct _GVariant* tray_dbusmenu_held_layout(struct _GVariant* bare, const CTrayRowsHold* rows,
                                            int first_id);

// A row's text as a dbusmenu label: every "_" doubled, since a single one
// marks an access key there (a new string for g_free).
char* tray_dbusmenu_label(const char* text);

#ifdef __cplusplus
}
#endif
