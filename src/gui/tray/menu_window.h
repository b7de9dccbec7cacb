// The menu in a window: the same rows as the exported menu and the GTK menu,
// laid out as a normal GTK window titled "Velmora UI" that a keyboard and a
// screen reader can walk. A submenu is an expandable section, a check row a
// check button, a plain row a button, a greyed row or a detail (an
// information row) plain text that can still be selected and read. Each is
// named for screen readers as the GTK menu names its item. The window
// carries the application's identity (WM_CLASS, app_id) like the other
// windows. Kept up to date with every update while it is open; closing it
// leaves the tray running.
#pragma once

#include "gui/tray/tray_records.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _GtkWindow;

// Opens the window showing `rows`, or raises and focuses it when it is open.
// `startup_id` (may be null or empty): the startup notification id or
// activation token of the start that asked for it, which lets the window
// take the focus.
void tray_menu_window_present(CTrayMenu* rows, const char* startup_id);
// Makes the open window show `rows` (nothing when it is closed): widget by
// widget, one of the row's kind is kept and given the row's text and state;
// one of another kind is replaced.
void tray_menu_window_update(CTrayMenu* rows);
// Closes the window, if it is open (the rows it shows are about to go).
void tray_menu_window_close(void);
// The open window, or null (exposed for tests).
struct _GtkWindow* tray_menu_window(void);

#ifdef __cplusplus
}
#endif
