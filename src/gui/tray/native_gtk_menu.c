// The menu as GTK draws it: what the indicator pops up from its own icon
// while no panel hosts it.
#include "gui/tray/native_gtk_menu.h"

#include <gtk/gtk.h>
#include <string.h>

#include "gui/tray/native_diff.h"
#include "gui/tray/native_rows.h"

// An information row (a network's detail) is sensitive, so that the arrow
// keys reach it, and drawn dimmer than a choice, legibly: at least 4.5:1
// against the menu in the usual light and dark themes (GTK's greyed text is
// about 3:1). Greyed rows of our menus get the same colour.
static const char* const kMenuClass = "velmora-menu";
static const char* const kInformationClass = "velmora-information";
static const char* const kStyle =
    "menu.velmora-menu menuitem.velmora-information:not(:hover) label,"
    "menu.velmora-menu menuitem:disabled label {"
    "  color: mix(@theme_fg_color, @theme_bg_color, 0.25);"
    "}";

static void install_style(void) {
  static gboolean installed = FALSE;
  GdkScreen* screen = gdk_screen_get_default();
  if (installed || screen == NULL) return;
  installed = TRUE;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyle, -1, NULL);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// What screen readers get of a row: its text without the blanks that line
// it up, its description, and whether it is a detail. The name is given
// only to an item on screen (and to a menu's items as it is shown): an
// accessible object for each of a big node's tens of thousands of rows
// would cost memory that is not given back after the menu is released.
static void describe_item(GtkWidget* item, const CTrayMenu* row) {
  GtkStyleContext* style = gtk_widget_get_style_context(item);
  if (row_is_information(row)) {
    gtk_style_context_add_class(style, kInformationClass);
  } else {
    gtk_style_context_remove_class(style, kInformationClass);
  }
  if (gtk_widget_get_mapped(item)) row_name_accessible(gtk_widget_get_accessible(item), row);
}

static void name_shown_items(GtkWidget* menu, void* unused) {
  (void)unused;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* at = items; at != NULL; at = at->next) {
    const CTrayMenu* row = g_object_get_data(G_OBJECT(at->data), VELMORA_TRAY_ROW_KEY);
    if (row != NULL) row_name_accessible(gtk_widget_get_accessible(GTK_WIDGET(at->data)), row);
  }
  g_list_free(items);
}

// On a GTK menu whose top-level submenus are built as they are shown
// (kTopOnDemand), and on each such submenu (kSubmenuOnDemand).
static const char* const kOnDemandKey = "velmora-on-demand";
enum { kSubmenuOnDemand = 1, kTopOnDemand = 2 };
// On such a submenu: non-zero once its items are made.
static const char* const kBuiltKey = "velmora-built";

static GtkMenu* new_menu(void);
static void update_submenu(GtkMenu* submenu, CTrayMenu* row);

static int item_is_kind(GtkWidget* item, RowKind kind) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return kind == ROW_SEPARATOR;
  if (GTK_IS_CHECK_MENU_ITEM(item)) return kind == ROW_CHECK;
  if (gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) != NULL) return kind == ROW_SUBMENU;
  return kind == ROW_PLAIN;
}

static void item_activated(GtkMenuItem* item, void* unused) {
  (void)unused;
  CTrayMenu* row = g_object_get_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY);
  if (row != NULL && row->cb != NULL) _tray_menu_cb(item, row);
}

// Brings a check item to the row's state; its row is pointed to only after
// the state is set, because setting it emits "activate".
static void refresh_check_item(GtkWidget* item, CTrayMenu* row) {
  g_object_set_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY, NULL);
  GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(item);
  if (gtk_check_menu_item_get_active(check) != (row->checked != 0)) {
    gtk_check_menu_item_set_active(check, row->checked != 0);
  }
}

static void refresh_item(GtkWidget* item, CTrayMenu* row, RowKind kind) {
  if (kind == ROW_SEPARATOR) return;
  // Only what differs is set: the indicator's export sends each change on.
  const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  if (label == NULL || strcmp(label, row->text) != 0) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(item), row->text);
  }
  if (kind == ROW_SUBMENU) {
    update_submenu(GTK_MENU(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))), row);
  } else if (kind == ROW_CHECK) {
    refresh_check_item(item, row);
  }
  if (gtk_widget_get_sensitive(item) != (row->disabled == 0)) {
    gtk_widget_set_sensitive(item, row->disabled == 0);
  }
  describe_item(item, row);
  g_object_set_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY, row);
}

// A submenu built as it is shown: its item's row then says what it shows.
static void submenu_shown(GtkWidget* submenu, gpointer unused) {
  (void)unused;
  if (g_object_get_data(G_OBJECT(submenu), kBuiltKey) != NULL) return;
  GtkWidget* item = gtk_menu_get_attach_widget(GTK_MENU(submenu));
  CTrayMenu* row = item != NULL ? g_object_get_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY) : NULL;
  if (row == NULL) return;
  g_object_set_data(G_OBJECT(submenu), kBuiltKey, GINT_TO_POINTER(1));
  tray_menu_update(GTK_MENU(submenu), tray_row_children(row));
}

// A submenu built whole follows the rows; one built as shown does while it
// is shown, and is released at the first change once it is hidden. Only
// those shown make records of rows kept packed.
static void update_submenu(GtkMenu* submenu, CTrayMenu* row) {
  if (g_object_get_data(G_OBJECT(submenu), kOnDemandKey) == NULL) {
    tray_menu_update(submenu, tray_row_children(row));
    return;
  }
  if (g_object_get_data(G_OBJECT(submenu), kBuiltKey) == NULL) return;
  if (gtk_widget_get_visible(GTK_WIDGET(submenu))) {
    tray_menu_update(submenu, tray_row_children(row));
    return;
  }
  g_object_set_data(G_OBJECT(submenu), kBuiltKey, NULL);
  tray_menu_update(submenu, NULL);
}

static GtkMenu* submenu_on_demand(void) {
  GtkMenu* submenu = new_menu();
  g_object_set_data(G_OBJECT(submenu), kOnDemandKey, GINT_TO_POINTER(kSubmenuOnDemand));
  g_signal_connect(submenu, "show", G_CALLBACK(submenu_shown), NULL);
  return submenu;
}

static GtkWidget* new_item(CTrayMenu* row, gboolean on_demand) {
  const RowKind kind = row_kind(row);
  GtkWidget* item = NULL;
  if (kind == ROW_SEPARATOR) {
    item = gtk_separator_menu_item_new();
  } else {
    if (kind == ROW_SUBMENU) {
      item = gtk_menu_item_new_with_label(row->text);
      GtkMenu* submenu = on_demand ? submenu_on_demand() : _tray_menu(tray_row_children(row));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), GTK_WIDGET(submenu));
    } else if (kind == ROW_CHECK) {
      item = gtk_check_menu_item_new_with_label(row->text);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), row->checked != 0);
    } else {
      item = gtk_menu_item_new_with_label(row->text);
    }
    gtk_widget_set_sensitive(item, row->disabled == 0);
    describe_item(item, row);
    // Connected after the state is set: setting it emits "activate". Every
    // item gets the handler, which calls the row's `cb` only when it has
    // one, so that a later row with a callback can take the item over.
    g_object_set_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY, row);
    g_signal_connect_data(item, "activate", G_CALLBACK(item_activated), NULL, NULL, 0);
  }
  gtk_widget_show(item);
  return item;
}

static GtkMenu* new_menu(void) {
  install_style();
  GtkMenu* menu = GTK_MENU(gtk_menu_new());
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(menu)), kMenuClass);
  g_signal_connect_data(menu, "map", G_CALLBACK(name_shown_items), NULL, NULL, 0);
  return menu;
}

GtkMenu* _tray_menu(CTrayMenu* rows) {
  GtkMenu* menu = new_menu();
  for (CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), new_item(row, FALSE));
  }
  return menu;
}

GtkMenu* tray_menu_new_on_demand(CTrayMenu* rows) {
  GtkMenu* menu = new_menu();
  g_object_set_data(G_OBJECT(menu), kOnDemandKey, GINT_TO_POINTER(kTopOnDemand));
  tray_menu_update(menu, rows);
  return menu;
}

static GList* menu_children(void* menu) {
  return gtk_container_get_children(GTK_CONTAINER(menu));
}

static gboolean item_fits(void* item, const CTrayMenu* row) {
  return item_is_kind(item, row_kind(row));
}

static gboolean refresh_child(void* menu, void* item, CTrayMenu* row, void* data) {
  (void)menu;
  (void)data;
  refresh_item(item, row, row_kind(row));
  return FALSE;  // nobody asks
}

static void remove_child(void* menu, void* item) {
  (void)menu;
  gtk_widget_destroy(item);
}

static void insert_child(void* menu, CTrayMenu* row, guint position, void* data) {
  (void)data;
  // The top level of a menu built on demand: its submenus are.
  const gboolean on_demand =
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menu), kOnDemandKey)) == kTopOnDemand;
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu), new_item(row, on_demand), (gint)position);
}

static const TrayRowsDiff kMenuDiff = {menu_children, item_fits, refresh_child, remove_child,
                                       insert_child};

void tray_menu_update(GtkMenu* menu, CTrayMenu* rows) {
  tray_rows_diff(&kMenuDiff, menu, rows, NULL);
}

void _tray_menu_cb(GtkMenuItem* menu_item, void* row) {
  (void)menu_item;
  CTrayMenu* entry = (CTrayMenu*)row;
  entry->cb(entry);
}
