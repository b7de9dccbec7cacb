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

// Whether an X system tray runs on the default screen now. Without one an
// icon would only wait, at the cost of GTK drawing it (fonts, the theme's
// images: megabytes that stay).
int tray_fallback_icon_has_tray(void);
// Told on the main loop when an X system tray starts. One listener; null
// removes it (the watch itself stays).
typedef void (*TrayAppeared)(void* data);
void tray_fallback_icon_on_tray(TrayAppeared appeared, void* data);

#ifdef __cplusplus
}
#endif
