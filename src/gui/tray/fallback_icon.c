// GtkStatusIcon is all GTK 3 has for X system trays, deprecated or not.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "gui/tray/fallback_icon.h"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include "gui/tray/host_watch.h"

static void show_status(AppIndicator* indicator, GtkStatusIcon* icon) {
  const char* name = NULL;
  switch (app_indicator_get_status(indicator)) {
    case APP_INDICATOR_STATUS_PASSIVE:
      gtk_status_icon_set_visible(icon, FALSE);
      return;
    case APP_INDICATOR_STATUS_ATTENTION:
      name = app_indicator_get_attention_icon(indicator);
      break;
    case APP_INDICATOR_STATUS_ACTIVE:
      break;
  }
  if (name == NULL) name = app_indicator_get_icon(indicator);
  if (name != NULL && g_path_is_absolute(name)) {
    gtk_status_icon_set_from_file(icon, name);
  } else if (name != NULL) {
    gtk_status_icon_set_from_icon_name(icon, name);
  }
  gtk_status_icon_set_visible(icon, TRUE);
}

static void icon_changed(AppIndicator* indicator, gpointer icon) {
  show_status(indicator, GTK_STATUS_ICON(icon));
}

static void status_changed(AppIndicator* indicator, const char* status, gpointer icon) {
  (void)status;
  show_status(indicator, GTK_STATUS_ICON(icon));
}

static void pop_up(GtkStatusIcon* icon, guint button, guint32 time, GtkMenu* menu) {
  gtk_menu_popup(menu, NULL, NULL, gtk_status_icon_position_menu, icon, button, time);
}

static void clicked(GtkStatusIcon* icon, gpointer menu) {
  pop_up(icon, 1, gtk_get_current_event_time(), GTK_MENU(menu));
}

static void menu_asked(GtkStatusIcon* icon, guint button, guint time, gpointer menu) {
  pop_up(icon, button, time, GTK_MENU(menu));
}

// An X system tray took the icon in, or let it go: it hosts the tray then.
static void embedded_changed(GtkStatusIcon* icon, GParamSpec* property, gpointer unused) {
  (void)property;
  (void)unused;
  tray_host_watch_embedded(gtk_status_icon_is_embedded(icon));
}

GtkStatusIcon* tray_fallback_icon_new(AppIndicator* indicator, GtkMenu* menu) {
  // A new status icon's window is already up and asking the system tray to
  // take it in. Naming the icon now (gtk_status_icon_set_name) would make
  // GTK destroy that window and make another while the tray embeds the
  // first, which leaves GDK thawing updates it never froze (a
  // Gdk-CRITICAL on i3bar, tint2 and Budgie at every start): the class is
  // set on the window as it is.
  GtkStatusIcon* icon = gtk_status_icon_new();
  const char* id = app_indicator_get_id(indicator);
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display) && id != NULL) {
    XClassHint hint = {(char*)id, (char*)id};
    XSetClassHint(GDK_DISPLAY_XDISPLAY(display), gtk_status_icon_get_x11_window_id(icon), &hint);
  }
  const char* title = app_indicator_get_title(indicator);
  if (title != NULL) gtk_status_icon_set_title(icon, title);
  show_status(indicator, icon);
  g_signal_connect_object(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(icon_changed), icon,
                          0);
  g_signal_connect_object(indicator, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON,
                          G_CALLBACK(icon_changed), icon, 0);
  g_signal_connect_object(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(status_changed),
                          icon, 0);
  g_signal_connect(icon, "activate", G_CALLBACK(clicked), menu);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(menu_asked), menu);
  g_signal_connect(icon, "notify::embedded", G_CALLBACK(embedded_changed), NULL);
  tray_host_watch_embedded(gtk_status_icon_is_embedded(icon));
  return icon;
}

void tray_fallback_icon_unwatch(GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_func(icon, G_CALLBACK(embedded_changed), NULL);
  tray_host_watch_embedded(0);
}

void tray_fallback_icon_free(GtkStatusIcon* icon) {
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

void tray_fallback_icon_set_tooltip(GtkStatusIcon* icon, const char* text) {
  gtk_status_icon_set_tooltip_text(icon, text);
}
