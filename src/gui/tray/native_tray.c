// The native tray layer over GTK 3 and libayatana-appindicator3.
#include "gui/tray/native_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <string.h>

static AppIndicator* indicator = NULL;
static int32_t loop_result = 0;
// The session bus, acquired before the indicator exists and kept: the
// indicator library asks for it twice at once, and when the watch on the
// panel's name answers before the bus is there it never registers.
static GDBusConnection* session_bus = NULL;

int tray_init(CTray* tray) {
  if (!gtk_init_check(NULL, NULL)) return -1;
  if (session_bus == NULL) session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  indicator = app_indicator_new("tray-id", tray->icon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray_update(tray);
  return 0;
}

void tray_update(CTray* tray) {
  app_indicator_set_icon(indicator, tray->icon);
  GtkMenu* menu = _tray_menu(tray->menu);
  // The indicator takes the new menu and drops its reference to the old one.
  app_indicator_set_menu(indicator, menu);
}

int tray_loop(int blocking) {
  gtk_main_iteration_do(blocking != 0);
  return loop_result;
}

void tray_exit(void) {
  loop_result = -1;
}

GtkMenu* _tray_menu(CTrayMenu* rows) {
  GtkMenu* menu = GTK_MENU(gtk_menu_new());
  for (CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row) {
    GtkWidget* item = NULL;
    if (strcmp(row->text, "-") == 0) {
      item = gtk_separator_menu_item_new();
    } else {
      if (row->submenu != NULL) {
        item = gtk_menu_item_new_with_label(row->text);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), GTK_WIDGET(_tray_menu(row->submenu)));
      } else {
        item = gtk_check_menu_item_new_with_label(row->text);
        // Setting the state emits "activate": connect only afterwards.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), row->checked != 0);
      }
      gtk_widget_set_sensitive(item, row->disabled == 0);
      if (row->cb != NULL) {
        g_signal_connect_data(item, "activate", G_CALLBACK(_tray_menu_cb), row, NULL, 0);
      }
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

void _tray_menu_cb(GtkMenuItem* menu_item, void* row) {
  (void)menu_item;
  CTrayMenu* entry = (CTrayMenu*)row;
  entry->cb(entry);
}
