// The icon the tray shows itself on an X system tray (XEmbed) while no
// panel hosts the indicator: the indicator's icon for its status, the title
// as its tooltip, and the tray's GTK menu on a click.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new icon showing what `indicator` shows, kept up to date, that pops up
// `menu` (which must outlive it) when clicked. Its window's class is the
// indicator's id, as the indicator's own icon has.
GtkStatusIcon* tray_fallback_icon_new(AppIndicator* indicator, GtkMenu* menu);
// The icon is on its way out: whether a system tray embeds it no longer
// counts (the host watch hears it is not embedded).
void tray_fallback_icon_unwatch(GtkStatusIcon* icon);
// Hides the icon and drops it.
void tray_fallback_icon_free(GtkStatusIcon* icon);
void tray_fallback_icon_set_tooltip(GtkStatusIcon* icon, const char* text);

#ifdef __cplusplus
}
#endif
