// No GTK widget stands behind a row, so a menu of tens of thousands of rows
// costs what its items and their properties cost, and an update changes
// only the properties and children that differ.
#include "gui/tray/native_dbusmenu.h"

#include <libdbusmenu-glib/menuitem.h>
#include <string.h>

#include "gui/tray/native_diff.h"
#include "gui/tray/native_rows.h"

static const char* const kKindKey = "velmora-tray-kind";
// On the root: whom a click that flips a check mark is reported to.
static const char* const kClickedKey = "velmora-tray-clicked";

typedef struct {
  TrayRowChanged report;
  void* data;
} ClickListener;

static RowKind item_kind(DbusmenuMenuitem* item) {
  return (RowKind)GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kKindKey));
}

// A dbusmenu label is mnemonic text: a single "_" marks the access key and
// "__" is a literal underscore. Our labels are plain text, so every
// underscore is doubled here, the one place a label enters the protocol.
char* tray_dbusmenu_label(const char* text) {
  size_t underscores = 0;
  for (const char* c = text; *c != '\0'; ++c) underscores += *c == '_';
  const size_t length = strlen(text);
  char* label = g_malloc(length + underscores + 1);
  char* out = label;
  for (const char* c = text; *c != '\0'; ++c) {
    *out++ = *c;
    if (*c == '_') *out++ = '_';
  }
  *out = '\0';
  return label;
}

// GTK panels (XFCE's, waybar) give a row's screen-reader name as its label
// with every underscore dropped, literal ones too, and with the tabs and
// spaces that line it up, unless the row carries an accessible description:
// a row whose text holds an underscore or such blanks carries its text as it
// is read there (row_spoken_text), and a row with a description of its own
// (a network's, with its status) carries that.
static gboolean set_accessible_desc(DbusmenuMenuitem* item, const char* desc) {
  const char* current =
      dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC);
  if (desc == NULL) {
    if (current == NULL) return FALSE;
    dbusmenu_menuitem_property_remove(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC);
    return TRUE;
  }
  if (current != NULL && strcmp(current, desc) == 0) return FALSE;
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC, desc);
  return TRUE;
}

static gboolean set_label(DbusmenuMenuitem* item, const CTrayMenu* row) {
  const char* text = row->text;
  // Most labels hold no underscore: those go in as they are, uncopied.
  char* escaped = strchr(text, '_') != NULL ? tray_dbusmenu_label(text) : NULL;
  const char* label = escaped != NULL ? escaped : text;
  const char* current = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_LABEL);
  gboolean differs = current == NULL || strcmp(current, label) != 0;
  if (differs) dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label);
  char* spoken = row->description == NULL ? row_spoken_text(text) : NULL;
  const char* desc = row->description != NULL ? row->description
                     : spoken != NULL         ? spoken
                     : escaped != NULL        ? text
                                              : NULL;
  differs = set_accessible_desc(item, desc) || differs;
  g_free(spoken);
  g_free(escaped);
  return differs;
}

// A click from a panel, as a click on a GTK menu item: a check row's mark
// flips, then the row's callback runs. A greyed row cannot be clicked.
static void report_click(DbusmenuMenuitem* item) {
  DbusmenuMenuitem* top = item;
  DbusmenuMenuitem* root = dbusmenu_menuitem_get_parent(item);
  if (root == NULL) return;
  for (DbusmenuMenuitem* up = dbusmenu_menuitem_get_parent(root); up != NULL;
       up = dbusmenu_menuitem_get_parent(up)) {
    top = root;
    root = up;
  }
  const ClickListener* listener = g_object_get_data(G_OBJECT(root), kClickedKey);
  if (listener != NULL && listener->report != NULL) listener->report(top, listener->data);
}

static void item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer unused) {
  (void)timestamp;
  (void)unused;
  CTrayMenu* row = g_object_get_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY);
  if (row == NULL || row->cb == NULL || row->disabled != 0) return;
  if (item_kind(item) == ROW_CHECK) {
    const gint state =
        dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE);
    dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, state ? 0 : 1);
    report_click(item);
  }
  row->cb(row);
}

static gboolean update_children(DbusmenuMenuitem* parent, CTrayMenu* rows, TrayRowChanged changed,
                                void* data);

// Properties as panels expect them: separators carry their type and
// "enabled"; plain rows their label, and "enabled" only when greyed; check
// rows the same with a check mark and its state; submenu rows their label
// and the children. Returns whether anything a panel sees changed.
static gboolean refresh_item(DbusmenuMenuitem* item, CTrayMenu* row, RowKind kind) {
  g_object_set_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY, row);
  if (kind == ROW_SEPARATOR) return FALSE;
  gboolean changed = set_label(item, row);
  if (kind == ROW_SUBMENU) return update_children(item, row->submenu, NULL, NULL) || changed;
  if (kind == ROW_CHECK) {
    const gint state = row->checked != 0 ? 1 : 0;
    if (dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) != state ||
        !dbusmenu_menuitem_property_exist(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE)) {
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, state);
      changed = TRUE;
    }
  }
  const gboolean enabled = row->disabled == 0;
  if (dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED) != enabled) {
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
    changed = TRUE;
  }
  return changed;
}

static DbusmenuMenuitem* new_item(CTrayMenu* row) {
  const RowKind kind = row_kind(row);
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  g_object_set_data(G_OBJECT(item), kKindKey, GINT_TO_POINTER(kind));
  if (kind == ROW_SEPARATOR) {
    // The type first: "enabled" is kept only once the item is a separator.
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
  } else if (kind == ROW_SUBMENU) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
  } else if (kind == ROW_CHECK) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
  }
  refresh_item(item, row, kind);
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(item_activated), NULL);
  return item;
}

// Who hears of a kept child that changed, during one update.
typedef struct {
  TrayRowChanged report;
  void* data;
} ChangeListener;

static GList* item_children(void* parent) {
  return g_list_copy(dbusmenu_menuitem_get_children(parent));
}

static gboolean item_fits(void* item, const CTrayMenu* row) {
  return item_kind(item) == row_kind(row);
}

static gboolean refresh_child(void* parent, void* item, CTrayMenu* row, void* data) {
  (void)parent;
  if (!refresh_item(item, row, row_kind(row))) return FALSE;
  const ChangeListener* listener = data;
  if (listener->report != NULL) listener->report(item, listener->data);
  return TRUE;
}

static void remove_child(void* parent, void* item) {
  dbusmenu_menuitem_child_delete(parent, item);
}

static void insert_child(void* parent, CTrayMenu* row, guint position, void* data) {
  (void)data;
  DbusmenuMenuitem* added = new_item(row);
  dbusmenu_menuitem_child_add_position(parent, added, position);
  g_object_unref(added);  // the parent holds it
}

static const TrayRowsDiff kItemsDiff = {item_children, item_fits, refresh_child, remove_child,
                                        insert_child};

// Returns whether anything a panel sees changed; each kept child that
// changed goes to `report`, when given.
static gboolean update_children(DbusmenuMenuitem* parent, CTrayMenu* rows, TrayRowChanged report,
                                void* data) {
  ChangeListener listener = {report, data};
  gboolean changed = tray_rows_diff(&kItemsDiff, parent, rows, &listener);
  // Removing the last child also removes this; a submenu row keeps it even
  // when its child menu is empty.
  if (!dbusmenu_menuitem_property_exist(parent, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY)) {
    dbusmenu_menuitem_property_set(parent, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    changed = TRUE;
  }
  return changed;
}

DbusmenuMenuitem* tray_dbusmenu_new(CTrayMenu* rows, TrayRowChanged clicked, void* data) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  ClickListener* listener = g_new(ClickListener, 1);
  listener->report = clicked;
  listener->data = data;
  g_object_set_data_full(G_OBJECT(root), kClickedKey, listener, g_free);
  dbusmenu_menuitem_property_set(root, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                 DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
  update_children(root, rows, NULL, NULL);
  return root;
}

void tray_dbusmenu_update(DbusmenuMenuitem* root, CTrayMenu* rows, TrayRowChanged changed,
                          void* data) {
  update_children(root, rows, changed, data);
}
