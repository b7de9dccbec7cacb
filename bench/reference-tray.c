// The floor any GTK 3 tray indicator can reach: one indicator with a small
// menu and nothing else. bench/idle-tray measures it beside the tray.
//   reference-tray ICON_PATH
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

static gboolean on_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void on_quit(GtkMenuItem* item, gpointer data) {
  (void)item;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (argc < 2 || !gtk_init_check(NULL, NULL)) return 1;
  // As the tray does: the bus first, so the indicator always registers.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  AppIndicator* indicator =
      app_indicator_new("reference-tray", argv[1], APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  GtkWidget* menu = gtk_menu_new();
  const char* labels[] = {"First", "Second", "Third"};
  for (unsigned i = 0; i < G_N_ELEMENTS(labels); ++i) {
    GtkWidget* item = gtk_check_menu_item_new_with_label(labels[i]);
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  GtkWidget* quit = gtk_check_menu_item_new_with_label("Quit");
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), NULL);
  gtk_widget_show(quit);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  g_unix_signal_add(SIGTERM, on_signal, NULL);
  g_unix_signal_add(SIGINT, on_signal, NULL);
  gtk_main();
  g_object_unref(indicator);
  if (bus != NULL) g_object_unref(bus);
  return 0;
}
