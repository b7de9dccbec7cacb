// The native tray layer over GTK 3, libayatana-appindicator3 and the
// indicator's dbusmenu server.
#include "gui/tray/native_tray.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/server.h>
#include <string.h>

#include "gui/tray/fallback_icon.h"
#include "gui/tray/heap_trim.h"
#include "gui/tray/host_watch.h"
#include "gui/tray/item_properties.h"
#include "gui/tray/layout_cache.h"
#include "gui/tray/menu_window.h"
#include "gui/tray/native_dbusmenu.h"
#include "gui/tray/native_edge.h"
#include "gui/tray/native_gtk_menu.h"

// The path the indicator gives its own menu server.
static const char* const kMenuPath = "/org/ayatana/NotificationItem/tray_id/Menu";
// The path the indicator exports its item at.
static const char* const kItemPath = "/org/ayatana/NotificationItem/tray_id";
// How long a submenu a panel closed stays built, in case it opens again.
static const unsigned kSubmenuReleaseMs = 10000;
// On the indicator: the icon it shows itself while no panel hosts it.
static const char* const kFallbackIconKey = "velmora-fallback-icon";

// Everything the native layer holds, in one object: made by tray_init,
// released by tray_exit.
typedef struct NativeTray {
  AppIndicator* indicator;
  // The session bus, acquired before the indicator exists and kept: the
  // indicator library asks for it twice at once, and when the watch on the
  // panel's name answers before the bus is there it never registers.
  GDBusConnection* session_bus;
  // The menu panels read: our own item tree on our own server, given to the
  // indicator in place of the one it would build from a GTK menu.
  DbusmenuServer* menu_server;
  DbusmenuMenuitem* menu_root;
  // The whole tree as panels ask for it, answered without the main loop.
  TrayLayoutCache* layout_cache;
  // What panels read of the item beyond what the indicator exports (the
  // tooltip; no empty label).
  TrayItemProperties* item_properties;
  // The rows installed last, and the GTK menu built from them while the
  // indicator shows its own icon because no panel hosts it.
  CTrayMenu* installed_rows;
  GtkMenu* fallback_menu;
  // The icons' descriptions for screen readers; setting an icon without one
  // would clear it.
  char* icon_description;
} NativeTray;

static NativeTray* native = NULL;
// What tray_loop reports: -1 once tray_exit was called.
static int32_t loop_result = 0;
// Who hears that the menu is about to be shown (tray_on_menu_opening); set
// before the tray exists, too.
static TrayMenuOpening menu_opening = NULL;
static void* menu_opening_data = NULL;

static void tell_menu_opening(void) {
  tray_edge_call("menu opening", menu_opening, menu_opening_data);
}

// A panel asks the root "AboutToShow" before it shows the menu; some only
// tell it "opened".
static gboolean root_about_to_show(DbusmenuMenuitem* root, gpointer unused) {
  (void)root;
  (void)unused;
  tell_menu_opening();
  return FALSE;  // nothing of the layout changed by this call itself
}

static void root_opened(DbusmenuMenuitem* root, const gchar* name, GVariant* value, guint stamp,
                        gpointer unused) {
  (void)root;
  (void)name;
  (void)value;
  (void)stamp;
  (void)unused;
  tell_menu_opening();
}

static void fallback_menu_shown(GtkWidget* menu, gpointer unused) {
  (void)menu;
  (void)unused;
  tell_menu_opening();
}

void tray_on_menu_opening(TrayMenuOpening listener, void* data) {
  menu_opening = listener;
  menu_opening_data = data;
}

// Without a panel the indicator shows an icon of ours (fallback_icon.h) that
// pops up a GTK menu: build one from the rows then, and keep it up to date
// while it is shown. It is never handed to the indicator: the menu server
// keeps our tree, so a panel that comes back finds it as it was, and the
// server's hold on every row of it is never taken apart and made again
// (which, after the GTK menu's churn, would leave the heap in pieces).
static GtkStatusIcon* make_fallback_icon(AppIndicator* self) {
  GtkStatusIcon* icon = tray_fallback_icon_new(self, native->fallback_menu);
  // XEmbed trays show no title: the tooltip carries it.
  tray_fallback_icon_set_tooltip(icon, app_indicator_get_title(self));
  g_object_set_data(G_OBJECT(self), kFallbackIconKey, icon);
  return icon;
}

static GtkStatusIcon* fall_back(AppIndicator* self) {
  // An icon of our own needs an X server's system tray (XEmbed); a Wayland
  // session has none, and a status icon there is a widget-less shell that
  // GTK complains about. The tray then waits quietly for a panel.
  if (native == NULL || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return NULL;
  if (native->fallback_menu == NULL) {
    native->fallback_menu = tray_menu_new_on_demand(native->installed_rows);
    g_object_ref_sink(native->fallback_menu);
    g_signal_connect(native->fallback_menu, "show", G_CALLBACK(fallback_menu_shown), NULL);
  }
  return make_fallback_icon(self);
}

// A panel that is also an X system tray (XFCE's) takes the icon window in
// just as it appears on the bus: the window may be mid-frame then, and
// destroying it there leaves GDK thawing a window it never froze. The icon
// goes once the main loop has nothing else to do.
static gboolean release_fallback_icon(gpointer icon) {
  tray_fallback_icon_free(icon);
  // Its window, pixbufs and the widgets' styles go back to the system too.
  tray_heap_trim_soon();
  return G_SOURCE_REMOVE;
}

// Once a panel hosts the indicator again, the GTK menu built for the time
// without one costs nothing more (at a big node it is several times the size
// of our own tree) and is no longer updated; a click on the icon still
// waiting to go pops up nothing.
static void release_fallback_menu(GtkStatusIcon* icon) {
  if (native == NULL || native->fallback_menu == NULL) return;
  GtkMenu* menu = native->fallback_menu;
  native->fallback_menu = NULL;
  if (icon != NULL) g_signal_handlers_disconnect_by_data(icon, menu);
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  tray_heap_trim_soon();
}

static void unfall_back(AppIndicator* self, GtkStatusIcon* icon) {
  // At exit the tray lets go of the icon itself (tray_exit).
  if (native == NULL) return;
  g_object_set_data(G_OBJECT(self), kFallbackIconKey, NULL);
  if (icon != NULL) tray_fallback_icon_unwatch(icon);
  release_fallback_menu(icon);
  if (icon != NULL) g_idle_add_full(G_PRIORITY_LOW, release_fallback_icon, icon, NULL);
}

int tray_init_toolkit(void) {
  return gtk_init_check(NULL, NULL) ? 0 : -1;
}

int tray_init(CTray* tray) {
  // One tray per process: a second would be a second indicator with an
  // empty server beside the first.
  if (native != NULL) return -2;
  if (!gtk_init_check(NULL, NULL)) return -1;
  native = g_new0(NativeTray, 1);
  loop_result = 0;
  native->session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (native->session_bus != NULL) {
    native->item_properties = tray_item_properties_new(native->session_bus, kItemPath);
    // From before the indicator registers, so that its registration is seen.
    tray_host_watch_start(native->session_bus);
  }
  native->indicator =
      app_indicator_new("tray-id", tray->icon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  AppIndicatorClass* klass = APP_INDICATOR_GET_CLASS(native->indicator);
  klass->fallback = fall_back;
  klass->unfallback = unfall_back;
  native->menu_server = dbusmenu_server_new(kMenuPath);
  g_object_set(native->indicator, "dbus-menu-server", native->menu_server, NULL);
  app_indicator_set_status(native->indicator, APP_INDICATOR_STATUS_ACTIVE);
  // Being handed a menu is what makes the indicator register with a panel.
  // An empty one serves: tray_update puts our tree in its export's place.
  app_indicator_set_menu(native->indicator, GTK_MENU(gtk_menu_new()));
  tray_update(tray);
  return 0;
}

// What the tree reports reaches the cache kept beside it: a row changed by
// an update is built again at the publish that ends the update; one a click
// changed, at once.
static void forget_row(DbusmenuMenuitem* item, void* unused) {
  (void)unused;
  if (native != NULL) tray_layout_cache_forget(native->layout_cache, item);
}

static void row_clicked(DbusmenuMenuitem* item, void* unused) {
  if (native == NULL) return;
  forget_row(item, unused);
  tray_layout_cache_publish(native->layout_cache);
}

// A panel asked for the layout: what building and sending the answer freed
// goes back to the system once the answer is out. On GDBus's thread.
static void layout_asked(void* unused) {
  (void)unused;
  tray_heap_trim_soon();
}

// The tooltip shows the icon shown and the title.
static void update_tooltip(void) {
  if (native->item_properties == NULL) return;
  AppIndicator* indicator = native->indicator;
  const char* icon = app_indicator_get_status(indicator) == APP_INDICATOR_STATUS_ATTENTION
                         ? app_indicator_get_attention_icon(indicator)
                         : app_indicator_get_icon(indicator);
  tray_item_properties_set_tooltip(native->item_properties, icon,
                                   app_indicator_get_title(indicator));
}

// A panel acts on an item: the submenu it lies in is built first.
static void item_acted_on(int id, void* unused) {
  (void)unused;
  if (native != NULL && native->menu_root != NULL) tray_dbusmenu_open(native->menu_root, id);
}

static void submenu_built(DbusmenuMenuitem* item, void* unused) {
  (void)unused;
  if (native != NULL && native->layout_cache != NULL) {
    tray_layout_cache_built(native->layout_cache, item);
  }
}

static void export_first_tree(CTrayMenu* rows) {
  native->menu_root = tray_dbusmenu_new_on_demand(rows, row_clicked, NULL, kSubmenuReleaseMs);
  tray_dbusmenu_on_built(native->menu_root, submenu_built, NULL);
  g_signal_connect(native->menu_root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                   G_CALLBACK(root_about_to_show), NULL);
  g_signal_connect(native->menu_root,
                   DBUSMENU_MENUITEM_SIGNAL_EVENT "::" DBUSMENU_MENUITEM_EVENT_OPENED,
                   G_CALLBACK(root_opened), NULL);
  dbusmenu_server_set_root(native->menu_server, native->menu_root);
  native->layout_cache = tray_layout_cache_new(native->menu_root, native->menu_server);
  if (native->session_bus != NULL && native->layout_cache != NULL) {
    tray_layout_cache_on_opening(native->layout_cache, item_acted_on, NULL);
    tray_layout_cache_serve(native->layout_cache, native->session_bus, kMenuPath, layout_asked,
                            NULL);
  }
}

void tray_update(CTray* tray) {
  if (native == NULL) return;
  app_indicator_set_icon_full(native->indicator, tray->icon, native->icon_description);
  update_tooltip();
  native->installed_rows = tray->menu;
  if (native->menu_root == NULL) {
    export_first_tree(tray->menu);
  } else {
    // Only what differs changes, and the server sends only that on.
    tray_dbusmenu_update(native->menu_root, tray->menu, forget_row, NULL);
  }
  if (native->layout_cache != NULL) tray_layout_cache_publish(native->layout_cache);
  if (native->fallback_menu != NULL) tray_menu_update(native->fallback_menu, tray->menu);
  tray_menu_window_update(tray->menu);
  // The menu the model replaces is freed once this returns; the trim waits
  // for the main loop.
  tray_heap_trim_soon();
}

void tray_show_menu_window(const char* startup_id) {
  if (native != NULL && native->installed_rows != NULL) {
    tray_menu_window_present(native->installed_rows, startup_id);
  }
}

GtkMenu* tray_fallback_menu(void) {
  return native != NULL ? native->fallback_menu : NULL;
}

int tray_loop(int blocking) {
  gtk_main_iteration_do(blocking != 0);
  return loop_result;
}

// Everything the rows are shown by points into the model's rows, which go
// once this returns: the menus go first, then the exports, the indicator
// (which leaves the panels) and the bus.
void tray_exit(void) {
  loop_result = -1;
  if (native == NULL) return;
  NativeTray* tray = native;
  tray_menu_window_close();
  GtkStatusIcon* icon = g_object_get_data(G_OBJECT(tray->indicator), kFallbackIconKey);
  g_object_set_data(G_OBJECT(tray->indicator), kFallbackIconKey, NULL);
  if (icon != NULL) tray_fallback_icon_unwatch(icon);
  release_fallback_menu(icon);
  native = NULL;  // the indicator's own teardown finds no tray to fall back to
  if (tray->layout_cache != NULL) tray_layout_cache_free(tray->layout_cache);
  tray_item_properties_free(tray->item_properties);
  g_object_unref(tray->indicator);
  if (icon != NULL) tray_fallback_icon_free(icon);
  if (tray->menu_root != NULL) g_object_unref(tray->menu_root);
  g_object_unref(tray->menu_server);
  if (tray->session_bus != NULL) g_object_unref(tray->session_bus);
  g_free(tray->icon_description);
  g_free(tray);
}

void tray_set_status(int attention, const char* attention_icon) {
  if (native == NULL) return;
  AppIndicator* indicator = native->indicator;
  if (attention_icon != NULL &&
      g_strcmp0(app_indicator_get_attention_icon(indicator), attention_icon) != 0) {
    app_indicator_set_attention_icon_full(indicator, attention_icon, NULL);
  }
  const AppIndicatorStatus status =
      attention ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE;
  if (app_indicator_get_status(indicator) != status) app_indicator_set_status(indicator, status);
  update_tooltip();
}

void tray_set_icon_descriptions(const char* icon_desc, const char* attention_desc) {
  if (native == NULL) return;
  AppIndicator* indicator = native->indicator;
  if (g_strcmp0(native->icon_description, icon_desc) != 0) {
    g_free(native->icon_description);
    native->icon_description = g_strdup(icon_desc);
    const char* icon = app_indicator_get_icon(indicator);
    if (icon != NULL) app_indicator_set_icon_full(indicator, icon, native->icon_description);
  }
  const char* attention_icon = app_indicator_get_attention_icon(indicator);
  if (attention_icon != NULL &&
      g_strcmp0(app_indicator_get_attention_icon_desc(indicator), attention_desc) != 0) {
    app_indicator_set_attention_icon_full(indicator, attention_icon, attention_desc);
  }
}

void tray_set_title(const char* title) {
  if (native == NULL) return;
  AppIndicator* indicator = native->indicator;
  if (g_strcmp0(app_indicator_get_title(indicator), title) != 0) {
    app_indicator_set_title(indicator, title);
    GtkStatusIcon* icon = g_object_get_data(G_OBJECT(indicator), kFallbackIconKey);
    if (icon != NULL) tray_fallback_icon_set_tooltip(icon, title);
  }
  update_tooltip();
}
