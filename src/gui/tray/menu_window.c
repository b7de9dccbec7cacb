// The menu as a window (menu_window.h).
#include "gui/tray/menu_window.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <string.h>

#include "gui/toolkit/window_identity.h"
#include "gui/tray/native_diff.h"
#include "gui/tray/native_rows.h"

// The title is the application's name, never translated.
static const char* const kTitle = "Velmora UI";
// What a section's rows are indented by, in pixels.
static const int kSectionIndent = 18;

static GtkWindow* menu_window = NULL;

// What shows a row in the window: a greyed row, whatever its kind, is text,
// and so is an information row (a network's detail), which has no action.
typedef enum {
  WIDGET_SEPARATOR,
  WIDGET_SECTION,
  WIDGET_CHECK,
  WIDGET_BUTTON,
  WIDGET_TEXT
} WidgetKind;

static WidgetKind widget_kind(const CTrayMenu* row) {
  switch (row_kind(row)) {
    case ROW_SEPARATOR:
      return WIDGET_SEPARATOR;
    case ROW_SUBMENU:
      return WIDGET_SECTION;
    case ROW_CHECK:
      return row->disabled != 0 ? WIDGET_TEXT : WIDGET_CHECK;
    case ROW_PLAIN:
      break;
  }
  return row->disabled != 0 || row_is_information(row) ? WIDGET_TEXT : WIDGET_BUTTON;
}

// What screen readers get of a row's widget: as in the GTK menu, the text
// without the blanks that line it up, and the row's description.
static void describe_widget(GtkWidget* widget, const CTrayMenu* row) {
  if (row_kind(row) != ROW_SEPARATOR) row_name_accessible(gtk_widget_get_accessible(widget), row);
}

static const char* const kKindKey = "velmora-window-kind";

static WidgetKind kind_of(GtkWidget* widget) {
  return (WidgetKind)GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kKindKey));
}

static void run_row(GtkWidget* widget) {
  CTrayMenu* row = g_object_get_data(G_OBJECT(widget), VELMORA_TRAY_ROW_KEY);
  if (row != NULL && row->cb != NULL) row->cb(row);
}

static void button_clicked(GtkButton* button, gpointer unused) {
  (void)unused;
  run_row(GTK_WIDGET(button));
}

static void check_toggled(GtkToggleButton* button, gpointer unused) {
  (void)unused;
  run_row(GTK_WIDGET(button));
}

static void fill_box(GtkBox* box, CTrayMenu* rows);
static void update_box(GtkBox* box, CTrayMenu* rows);

// A section's rows: the box inside its expander.
static GtkBox* section_box(GtkWidget* expander) {
  return GTK_BOX(gtk_bin_get_child(GTK_BIN(expander)));
}

// The text widget of a row shown as text: a label a user can select and
// copy from, reached with Tab.
static void set_text(GtkWidget* label, const char* text) {
  if (g_strcmp0(gtk_label_get_text(GTK_LABEL(label)), text) != 0) {
    gtk_label_set_text(GTK_LABEL(label), text);
  }
}

static void set_button_label(GtkWidget* button, const char* text) {
  if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(button)), text) == 0) return;
  gtk_button_set_label(GTK_BUTTON(button), text);
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
  if (GTK_IS_LABEL(label)) gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
}

static GtkWidget* new_widget(CTrayMenu* row) {
  const WidgetKind kind = widget_kind(row);
  GtkWidget* widget = NULL;
  switch (kind) {
    case WIDGET_SEPARATOR:
      widget = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
      gtk_widget_set_margin_top(widget, 4);
      gtk_widget_set_margin_bottom(widget, 4);
      break;
    case WIDGET_SECTION: {
      widget = gtk_expander_new(row->text);
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
      gtk_widget_set_margin_start(box, kSectionIndent);
      gtk_container_add(GTK_CONTAINER(widget), box);
      fill_box(GTK_BOX(box), tray_row_children(row));
      gtk_widget_show(box);
      break;
    }
    case WIDGET_CHECK:
      widget = gtk_check_button_new_with_label(row->text);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), row->checked != 0);
      // Connected after the state is set, which emits "toggled".
      g_signal_connect(widget, "toggled", G_CALLBACK(check_toggled), NULL);
      break;
    case WIDGET_BUTTON: {
      widget = gtk_button_new_with_label(row->text);
      gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
      if (GTK_IS_LABEL(label)) gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
      g_signal_connect(widget, "clicked", G_CALLBACK(button_clicked), NULL);
      break;
    }
    case WIDGET_TEXT:
      widget = gtk_label_new(row->text);
      gtk_label_set_selectable(GTK_LABEL(widget), TRUE);
      gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
      gtk_widget_set_margin_start(widget, 6);
      gtk_widget_set_margin_top(widget, 3);
      gtk_widget_set_margin_bottom(widget, 3);
      break;
  }
  describe_widget(widget, row);
  g_object_set_data(G_OBJECT(widget), kKindKey, GINT_TO_POINTER(kind));
  g_object_set_data(G_OBJECT(widget), VELMORA_TRAY_ROW_KEY, row);
  gtk_widget_show(widget);
  return widget;
}

// Brings a widget of the row's kind to the row: only what differs is set,
// so focus, a selection and an open section stay as they are.
static void refresh_widget(GtkWidget* widget, CTrayMenu* row) {
  // No row while the state is set: setting it emits "toggled".
  g_object_set_data(G_OBJECT(widget), VELMORA_TRAY_ROW_KEY, NULL);
  switch (kind_of(widget)) {
    case WIDGET_SEPARATOR:
      break;
    case WIDGET_SECTION:
      if (g_strcmp0(gtk_expander_get_label(GTK_EXPANDER(widget)), row->text) != 0) {
        gtk_expander_set_label(GTK_EXPANDER(widget), row->text);
      }
      update_box(section_box(widget), tray_row_children(row));
      break;
    case WIDGET_CHECK: {
      GtkToggleButton* check = GTK_TOGGLE_BUTTON(widget);
      if (gtk_toggle_button_get_active(check) != (row->checked != 0)) {
        gtk_toggle_button_set_active(check, row->checked != 0);
      }
      set_button_label(widget, row->text);
      break;
    }
    case WIDGET_BUTTON:
      set_button_label(widget, row->text);
      break;
    case WIDGET_TEXT:
      set_text(widget, row->text);
      break;
  }
  describe_widget(widget, row);
  g_object_set_data(G_OBJECT(widget), VELMORA_TRAY_ROW_KEY, row);
}

static void fill_box(GtkBox* box, CTrayMenu* rows) {
  for (CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row) {
    gtk_box_pack_start(box, new_widget(row), FALSE, FALSE, 0);
  }
}

static GList* box_children(void* box) {
  return gtk_container_get_children(GTK_CONTAINER(box));
}

static gboolean widget_fits(void* widget, const CTrayMenu* row) {
  return kind_of(widget) == widget_kind(row);
}

static gboolean refresh_child(void* box, void* widget, CTrayMenu* row, void* data) {
  (void)box;
  (void)data;
  refresh_widget(widget, row);
  return FALSE;  // nobody asks
}

static void remove_child(void* box, void* widget) {
  (void)box;
  gtk_widget_destroy(widget);
}

static void insert_child(void* box, CTrayMenu* row, guint position, void* data) {
  (void)data;
  GtkWidget* fresh = new_widget(row);
  gtk_box_pack_start(box, fresh, FALSE, FALSE, 0);
  gtk_box_reorder_child(box, fresh, (gint)position);
}

static const TrayRowsDiff kBoxDiff = {box_children, widget_fits, refresh_child, remove_child,
                                      insert_child};

static void update_box(GtkBox* box, CTrayMenu* rows) {
  tray_rows_diff(&kBoxDiff, box, rows, NULL);
}

static GtkBox* rows_box(void) {
  return GTK_BOX(g_object_get_data(G_OBJECT(menu_window), "velmora-rows"));
}

static void window_destroyed(GtkWidget* window, gpointer unused) {
  (void)window;
  (void)unused;
  menu_window = NULL;
}

// Escape closes the window, as it closes a menu.
static gboolean key_pressed(GtkWidget* window, GdkEventKey* event, gpointer unused) {
  (void)unused;
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  gtk_window_close(GTK_WINDOW(window));
  return TRUE;
}

static GtkWindow* new_window(CTrayMenu* rows) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, kTitle);
  // Known to the desktop as the other windows are: by the desktop entry.
  ui_apply_window_identity(window);
  gtk_window_set_default_size(window, 460, 560);
  GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  fill_box(GTK_BOX(box), rows);
  gtk_container_add(GTK_CONTAINER(scrolled), box);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  g_object_set_data(G_OBJECT(window), "velmora-rows", box);
  g_signal_connect(window, "destroy", G_CALLBACK(window_destroyed), NULL);
  g_signal_connect(window, "key-press-event", G_CALLBACK(key_pressed), NULL);
  gtk_widget_show_all(scrolled);
  return window;
}

void tray_menu_window_present(CTrayMenu* rows, const char* startup_id) {
  const gboolean fresh = menu_window == NULL;
  if (fresh) menu_window = new_window(rows);
  if (startup_id != NULL && *startup_id != '\0') gtk_window_set_startup_id(menu_window, startup_id);
  gtk_widget_show(GTK_WIDGET(menu_window));
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // A window manager that prevents focus stealing gives the focus to a
  // window raised at a time it has seen: the server's own.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(menu_window));
  if ((startup_id == NULL || *startup_id == '\0') && gdk_window != NULL &&
      GDK_IS_X11_WINDOW(gdk_window)) {
    time = gdk_x11_get_server_time(gdk_window);
  }
#endif
  gtk_window_present_with_time(menu_window, time);
  // The first row takes the keyboard focus, so that Tab and the arrows
  // walk the rows at once.
  if (fresh) gtk_widget_child_focus(GTK_WIDGET(menu_window), GTK_DIR_TAB_FORWARD);
}

void tray_menu_window_update(CTrayMenu* rows) {
  if (menu_window != NULL) update_box(rows_box(), rows);
}

void tray_menu_window_close(void) {
  if (menu_window != NULL) gtk_widget_destroy(GTK_WIDGET(menu_window));
}

GtkWindow* tray_menu_window(void) {
  return menu_window;
}
