// The windows' identity for the desktop, as it is given to a new toplevel:
// the one rule for the window processes' windows and for the tray's own
// (its menu window), so callable from C.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct _GtkWindow;

// Gives a new toplevel the identity set by uiSetApplicationIdentity: its
// WM_CLASS on X11, its app_id on Wayland. Run as each window is made,
// before it is realized; nothing while no identity is set.
void ui_apply_window_identity(struct _GtkWindow* window);

#ifdef __cplusplus
}
#endif
