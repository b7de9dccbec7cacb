// The native tray layer: a few plain C functions over GTK 3 and the
// application-indicator library that exchange fixed-layout records. The
// records' pointers are owned by the menu model above; this layer only
// reads them and hands the row's own address back to its callback.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The `reserved` text that makes a row a check row even while unticked.
#define TRAY_ROW_CHECKMARK "checkmark"

// One menu row; an array of rows ends with a row whose `text` is null.
typedef struct CTrayMenu {
  const char* text;      // label; exactly "-" makes a separator
  const char* reserved;  // TRAY_ROW_CHECKMARK: a check row ("-" in separators built by the model)
  int32_t disabled;      // non-zero: shown insensitive
  int32_t checked;       // non-zero: a check row with its mark set (ignored for submenu rows)
  void (*cb)(struct CTrayMenu* row);  // called with the row's address on activation
  void* context;                      // the model's action; only carried here
  struct CTrayMenu* submenu;          // non-null: this row opens that child menu
} CTrayMenu;

typedef struct CTray {
  const char* icon;  // icon file path
  CTrayMenu* menu;   // top-level rows
} CTray;

// Initialises GTK and creates the indicator "tray-id"; -1 without a display.
int tray_init(CTray* tray);
// Sets the icon and makes the indicator's menu show `menu`: the exported
// item tree is brought up to date in place (see _tray_dbusmenu_update), and
// so is the GTK menu the indicator pops up itself while no panel hosts it.
void tray_update(CTray* tray);
// One main-loop iteration (waiting for an event when `blocking` is non-zero);
// returns 0, or -1 once tray_exit has been called.
int tray_loop(int blocking);
void tray_exit(void);

struct _GtkMenu;
struct _GtkMenuItem;
struct _DbusmenuMenuitem;

// Builds the exported item tree (a root holding one item per row) from a row
// array; a click on an item runs its row's `cb` (exposed for tests).
struct _DbusmenuMenuitem* _tray_dbusmenu(CTrayMenu* rows);
// A row's text as a dbusmenu label: every "_" doubled, since a single one
// marks an access key there (a new string for g_free; exposed for tests).
char* tray_dbusmenu_label(const char* text);
// Makes the tree show `rows`, as _tray_menu_update does for a GTK menu.
void _tray_dbusmenu_update(struct _DbusmenuMenuitem* root, CTrayMenu* rows);
// The GTK menu the indicator pops up itself while no panel hosts it; null
// until it first fell back (exposed for tests).
struct _GtkMenu* _tray_fallback_menu(void);

// Builds a GTK menu from a row array (exposed for tests).
struct _GtkMenu* _tray_menu(CTrayMenu* rows);
// Makes `menu` (built by _tray_menu) show `rows`: item by item, an item of
// the row's kind (separator, check, submenu) is kept and given the row's
// label, state, sensitivity and callback where they differ; an item of
// another kind is replaced; items past the last row are destroyed and rows
// past the last item appended. Exposed for tests.
void _tray_menu_update(struct _GtkMenu* menu, CTrayMenu* rows);
// Calls the row's `cb` with the row's address (the items' "activate"
// handler passes it the row the item shows now).
void _tray_menu_cb(struct _GtkMenuItem* menu_item, void* row);

// The node's state at a glance. `attention` non-zero sets the indicator's
// status to attention (panels read "NeedsAttention") with `attention_icon`
// as its attention icon; zero sets it active. The icon itself is tray_update's.
void tray_set_status(int attention, const char* attention_icon);
// The indicator's title, which several panels show as its tooltip.
void tray_set_title(const char* title);

#ifdef __cplusplus
}
#endif
