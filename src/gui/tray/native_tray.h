// The native tray layer: a few plain C functions over GTK 3 and the
// application-indicator library that take the model's fixed-layout records.
// It owns the indicator, the exported item tree, the whole-layout cache kept
// beside it and the GTK menu shown while no panel hosts the indicator.
#pragma once

#include "gui/tray/tray_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _GtkMenu;

// Initialises GTK, as tray_init does first: 0, or -1 without a display.
// Once it returned, the toolkit sets no environment variable any more (it
// unsets the start-up ID while it opens the display), so other threads may
// start.
int tray_init_toolkit(void);
// Initialises GTK and creates the native tray: the indicator "tray-id", the
// exported tree and what serves it, all in one object. Returns 0; -1
// without a display; -2 when the tray exists already (one per process at a
// time: tray_exit releases it).
int tray_init(CTray* tray);
// Sets the icon and makes the indicator's menu show `menu`: the exported
// item tree is brought up to date in place (see tray_dbusmenu_update), and
// so is the GTK menu the indicator pops up itself while no panel hosts it.
void tray_update(CTray* tray);
// One main-loop iteration (waiting for an event when `blocking` is non-zero);
// returns 0, or -1 once tray_exit has been called.
int tray_loop(int blocking);
// Makes tray_loop return -1 and releases the native tray: the menus showing
// the rows (the GTK menu, the menu window), the exported tree, its server
// and cache, and the indicator, which leaves the panels. The calls below
// do nothing until the next tray_init.
void tray_exit(void);

// Opens the menu window (menu_window.h) with the rows installed last, or
// raises it; `startup_id` as there.
void tray_show_menu_window(const char* startup_id);

// The GTK menu the indicator pops up itself while no panel hosts it; null
// while a panel hosts it (exposed for tests).
struct _GtkMenu* tray_fallback_menu(void);

// Called on the main loop whenever a panel is about to show the menu (it
// asks the exported root "AboutToShow", or tells it "opened") or the menu
// the indicator pops up itself is shown. One listener; null removes it.
typedef void (*TrayMenuOpening)(void* data);
void tray_on_menu_opening(TrayMenuOpening listener, void* data);

// The node's state at a glance. `attention` non-zero sets the indicator's
// status to attention (panels read "NeedsAttention") with `attention_icon`
// as its attention icon; zero sets it active. The icon itself is tray_update's.
void tray_set_status(int attention, const char* attention_icon);
// What screen readers say of the icon and of the attention icon (the
// indicator exports them as the icon's accessible descriptions); kept for
// every icon tray_update sets.
void tray_set_icon_descriptions(const char* icon_desc, const char* attention_desc);
// The indicator's title, which several panels show as its tooltip.
void tray_set_title(const char* title);

#ifdef __cplusplus
}
#endif
