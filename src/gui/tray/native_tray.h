// The native tray layer: a few plain C functions over GTK 3 and the
// application-indicator library that exchange fixed-layout records. The
// records' pointers are owned by the menu model above; this layer only
// reads them and hands the row's own address back to its callback.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One menu row; an array of rows ends with a row whose `text` is null.
typedef struct CTrayMenu {
  const char* text;                   // label; exactly "-" makes a separator
  const char* reserved;               // not read here ("-" in separators built by the model)
  int32_t disabled;                   // non-zero: shown insensitive
  int32_t checked;                    // non-zero: check mark set (ignored for submenu rows)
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
// Sets the icon and replaces the indicator's menu by one built from `menu`.
void tray_update(CTray* tray);
// One main-loop iteration (waiting for an event when `blocking` is non-zero);
// returns 0, or -1 once tray_exit has been called.
int tray_loop(int blocking);
void tray_exit(void);

struct _GtkMenu;
struct _GtkMenuItem;

// Builds a GTK menu from a row array (exposed for tests).
struct _GtkMenu* _tray_menu(CTrayMenu* rows);
// The "activate" handler: calls the row's `cb` with the row's address.
void _tray_menu_cb(struct _GtkMenuItem* menu_item, void* row);

#ifdef __cplusplus
}
#endif
