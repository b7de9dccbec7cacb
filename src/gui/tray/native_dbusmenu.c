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
// On the root of a tree built on demand: its LazyTree.
static const char* const kLazyKey = "velmora-tray-lazy";
// On the root: how many times children came or went (a panel's opening
// aside), as the server announces them with LayoutUpdated.
static const char* const kReshapedKey = "velmora-tray-reshaped";
// On the root of such a tree: whom a submenu built for a panel is told to.
static const char* const kBuiltListenerKey = "velmora-tray-built";
// On each of its top-level submenu items: the Subtree below it.
static const char* const kSubtreeKey = "velmora-tray-subtree";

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

// A row's label as the protocol carries it, and the accessible description
// it carries (see above); `owned` is what the caller frees (g_free each).
typedef struct {
  const char* label;
  const char* desc;
  char* owned[2];
} RowTexts;

static RowTexts row_texts(const CTrayMenu* row) {
  const char* text = row->text;
  RowTexts texts = {text, NULL, {NULL, NULL}};
  // Most labels hold no underscore: those go in as they are, uncopied.
  char* escaped = strchr(text, '_') != NULL ? tray_dbusmenu_label(text) : NULL;
  if (escaped != NULL) texts.label = escaped;
  char* spoken = row->description == NULL ? row_spoken_text(text) : NULL;
  texts.desc = row->description != NULL ? row->description
               : spoken != NULL         ? spoken
               : escaped != NULL        ? text
                                        : NULL;
  texts.owned[0] = escaped;
  texts.owned[1] = spoken;
  return texts;
}

static void free_row_texts(RowTexts* texts) {
  g_free(texts->owned[0]);
  g_free(texts->owned[1]);
}

static gboolean set_label(DbusmenuMenuitem* item, const CTrayMenu* row) {
  RowTexts texts = row_texts(row);
  const char* current = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_LABEL);
  gboolean differs = current == NULL || strcmp(current, texts.label) != 0;
  if (differs) dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, texts.label);
  differs = set_accessible_desc(item, texts.desc) || differs;
  free_row_texts(&texts);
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
  if (kind == ROW_SUBMENU) {
    return update_children(item, tray_row_children(row), NULL, NULL) || changed;
  }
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

// Gives a parent with no children yet its new items, in order. Each
// dbusmenu insertion walks the children it has (to check, to find the
// place, to count): added from the last to the first, each walk ends at
// once, where appending would make the walks of a big menu's top level take
// seconds. Takes the array's references.
static void adopt_all(DbusmenuMenuitem* parent, GPtrArray* items) {
  for (guint i = items->len; i > 0; --i) {
    DbusmenuMenuitem* item = g_ptr_array_index(items, i - 1);
    dbusmenu_menuitem_child_prepend(parent, item);
    g_object_unref(item);  // the parent holds it
  }
  g_ptr_array_free(items, TRUE);
}

struct LazyTree;
static DbusmenuMenuitem* new_subtree_item(struct LazyTree* lazy, CTrayMenu* row);

// A new item for `row`, with its children. With `next_id`, the item takes
// that ID and its children the next ones, in order (each row before the
// rows below it); without, dbusmenu's own.
static DbusmenuMenuitem* new_item_with(CTrayMenu* row, gint* next_id, gboolean with_children) {
  const RowKind kind = row_kind(row);
  DbusmenuMenuitem* item =
      next_id != NULL ? dbusmenu_menuitem_new_with_id((*next_id)++) : dbusmenu_menuitem_new();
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
  if (kind == ROW_SUBMENU && (next_id != NULL || !with_children)) {
    g_object_set_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY, row);
    set_label(item, row);
    GPtrArray* children = g_ptr_array_new();
    CTrayMenu* rows = with_children ? tray_row_children(row) : NULL;
    for (CTrayMenu* child = rows; child != NULL && child->text != NULL; ++child) {
      g_ptr_array_add(children, new_item_with(child, next_id, TRUE));
    }
    adopt_all(item, children);
  } else {
    refresh_item(item, row, kind);
  }
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(item_activated), NULL);
  return item;
}

static DbusmenuMenuitem* new_item(CTrayMenu* row) {
  return new_item_with(row, NULL, TRUE);
}

// On the root of a tree whose submenus are built when opened.
typedef struct LazyTree {
  guint release_ms;
  gint next_block;
} LazyTree;

// Who hears of a kept child that changed, during one update; `lazy` is
// given for the root's own children in a tree built on demand.
typedef struct {
  TrayRowChanged report;
  void* data;
  LazyTree* lazy;
} ChangeListener;

static gboolean refresh_subtree(DbusmenuMenuitem* item, CTrayMenu* row);
static DbusmenuMenuitem* new_subtree_item(LazyTree* lazy, CTrayMenu* row);
static int is_subtree_item(DbusmenuMenuitem* item);

static void count_reshape(DbusmenuMenuitem* item) {
  DbusmenuMenuitem* root = item;
  for (DbusmenuMenuitem* up = item; up != NULL; up = dbusmenu_menuitem_get_parent(up)) root = up;
  const guint count = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(root), kReshapedKey));
  g_object_set_data(G_OBJECT(root), kReshapedKey, GUINT_TO_POINTER(count + 1));
}

unsigned tray_dbusmenu_reshaped(DbusmenuMenuitem* root) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(root), kReshapedKey));
}

static GList* item_children(void* parent) {
  return g_list_copy(dbusmenu_menuitem_get_children(parent));
}

static gboolean item_fits(void* item, const CTrayMenu* row) {
  return item_kind(item) == row_kind(row);
}

static gboolean refresh_child(void* parent, void* item, CTrayMenu* row, void* data) {
  (void)parent;
  const gboolean changed =
      is_subtree_item(item) ? refresh_subtree(item, row) : refresh_item(item, row, row_kind(row));
  if (!changed) return FALSE;
  const ChangeListener* listener = data;
  if (listener->report != NULL) listener->report(item, listener->data);
  return TRUE;
}

static void remove_child(void* parent, void* item) {
  count_reshape(parent);
  dbusmenu_menuitem_child_delete(parent, item);
}

static void insert_child(void* parent, CTrayMenu* row, guint position, void* data) {
  const ChangeListener* listener = data;
  DbusmenuMenuitem* added = listener->lazy != NULL && row_kind(row) == ROW_SUBMENU
                                ? new_subtree_item(listener->lazy, row)
                                : new_item(row);
  count_reshape(parent);
  dbusmenu_menuitem_child_add_position(parent, added, position);
  g_object_unref(added);  // the parent holds it
}

static const TrayRowsDiff kItemsDiff = {item_children, item_fits, refresh_child, remove_child,
                                        insert_child};

// More new rows than this at once (a big node's first menu after the
// waiting one) are added by rebuild_children.
static const guint kManyNewRows = 64;

// The same as the diff, place by place, for many new rows: the children are
// taken out, kept or replaced, and put back at once (see adopt_all); each
// kept one that changed is reported once it is back.
static gboolean rebuild_children(DbusmenuMenuitem* parent, CTrayMenu* rows,
                                 const ChangeListener* listener) {
  count_reshape(parent);
  GList* old = dbusmenu_menuitem_take_children(parent);
  GList* next = old;
  GPtrArray* items = g_ptr_array_new();
  GPtrArray* changed_items = g_ptr_array_new();
  for (CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row) {
    DbusmenuMenuitem* item = next != NULL ? next->data : NULL;
    if (item != NULL) next = next->next;
    if (item != NULL && item_fits(item, row)) {
      const gboolean changed = is_subtree_item(item) ? refresh_subtree(item, row)
                                                     : refresh_item(item, row, row_kind(row));
      if (changed) g_ptr_array_add(changed_items, item);
      g_ptr_array_add(items, g_object_ref(item));
      continue;
    }
    g_ptr_array_add(items, listener->lazy != NULL && row_kind(row) == ROW_SUBMENU
                               ? new_subtree_item(listener->lazy, row)
                               : new_item(row));
  }
  adopt_all(parent, items);
  for (guint i = 0; i < changed_items->len; ++i) {
    if (listener->report != NULL) listener->report(changed_items->pdata[i], listener->data);
  }
  g_ptr_array_free(changed_items, TRUE);
  g_list_free_full(old, g_object_unref);
  return TRUE;
}

// Returns whether anything a panel sees changed; each kept child that
// changed goes to `report`, when given.
static gboolean update_children(DbusmenuMenuitem* parent, CTrayMenu* rows, TrayRowChanged report,
                                void* data) {
  ChangeListener listener = {report, data, NULL};
  if (dbusmenu_menuitem_get_parent(parent) == NULL) {
    listener.lazy = g_object_get_data(G_OBJECT(parent), kLazyKey);
  }
  gboolean changed = FALSE;
  const guint had = g_list_length(dbusmenu_menuitem_get_children(parent));
  guint rows_now = 0;
  for (const CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row) ++rows_now;
  if (rows_now > had + kManyNewRows) {
    changed = rebuild_children(parent, rows, &listener);
  } else {
    changed = tray_rows_diff(&kItemsDiff, parent, rows, &listener);
  }
  // Removing the last child also removes this; a submenu row keeps it even
  // when its child menu is empty.
  if (!dbusmenu_menuitem_property_exist(parent, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY)) {
    dbusmenu_menuitem_property_set(parent, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    changed = TRUE;
  }
  return changed;
}

// The dbusmenu library's own builder of an item's layout ("(ia{sv}av)"),
// exported though left out of its public headers (see layout_cache.cpp).
GVariant* dbusmenu_menuitem_build_variant(DbusmenuMenuitem* mi, const gchar** properties,
                                          gint recurse);

// IDs of rows not built as items: a block per top-level submenu, above
// every ID dbusmenu gives itself (it counts up from 1).
static const gint kFirstBlockId = 1 << 30;
static const gint kSmallestBlock = 64;
// A submenu kept built with no word that it closed is released at the
// first change this long after it was last opened.
static const gint64 kForgottenOpenUs = 5 * 60 * G_USEC_PER_SEC;

// A top-level submenu of a tree built on demand.
typedef struct {
  DbusmenuMenuitem* item;  // whose data this is
  LazyTree* lazy;          // the root's
  gboolean built;
  gboolean open;     // opened, and no word since that it closed
  gint64 active_at;  // when last opened, monotonic
  gint base;         // while not built: row n below (in order) has ID base + n
  gint size;         // IDs in the block
  guint release_source;
} Subtree;

static Subtree* subtree_of(DbusmenuMenuitem* item) {
  return g_object_get_data(G_OBJECT(item), kSubtreeKey);
}

static int is_subtree_item(DbusmenuMenuitem* item) {
  return subtree_of(item) != NULL;
}

static gsize count_rows(const CTrayMenu* rows) {
  gsize count = 0;
  for (const CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row) {
    count += 1 + count_rows(row->submenu);
  }
  return count;
}

// How many rows lie below a submenu row, packed or not.
static gsize rows_below(const CTrayMenu* row) {
  return row->folded != NULL && row->submenu == NULL ? tray_folded_count(row->folded)
                                                     : count_rows(row->submenu);
}

static int same_text(const char* a, const char* b) {
  return g_strcmp0(a, b) == 0;
}

// Whether two row arrays show the same, row by row, all the way down.
static int same_rows(const CTrayMenu* a, const CTrayMenu* b) {
  for (;; ++a, ++b) {
    const int a_end = a == NULL || a->text == NULL;
    const int b_end = b == NULL || b->text == NULL;
    if (a_end || b_end) return a_end && b_end;
    if (!same_text(a->text, b->text) || !same_text(a->reserved, b->reserved) ||
        !same_text(a->description, b->description) || (a->disabled != 0) != (b->disabled != 0) ||
        (a->checked != 0) != (b->checked != 0) || (a->submenu == NULL) != (b->submenu == NULL) ||
        !same_rows(a->submenu, b->submenu)) {
      return 0;
    }
  }
}

static CTrayMenu* row_of(DbusmenuMenuitem* item) {
  return g_object_get_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY);
}

// Whether two submenu rows hold the same rows below: packed ones compare
// packed, without making records of them.
static int same_children(CTrayMenu* a, CTrayMenu* b) {
  if (a->folded != NULL && b->folded != NULL) return tray_folded_same(a->folded, b->folded);
  return same_rows(tray_row_children(a), tray_row_children(b));
}

// A block of IDs that holds every row below, with room to grow.
static void give_block(Subtree* subtree) {
  const gsize rows = rows_below(row_of(subtree->item));
  if (subtree->size > 0 && rows <= (gsize)subtree->size) return;
  gint size = kSmallestBlock;
  while ((gsize)size < 2 * rows && size < (1 << 28)) size *= 2;
  LazyTree* lazy = subtree->lazy;
  if (lazy->next_block > G_MAXINT32 - size) lazy->next_block = kFirstBlockId;
  subtree->base = lazy->next_block;
  subtree->size = size;
  lazy->next_block += size;
}

// Tells the root's listener that a top-level row changed by itself.
static void report_own_change(DbusmenuMenuitem* item) {
  DbusmenuMenuitem* root = dbusmenu_menuitem_get_parent(item);
  const ClickListener* listener =
      root != NULL ? g_object_get_data(G_OBJECT(root), kClickedKey) : NULL;
  if (listener != NULL && listener->report != NULL) listener->report(item, listener->data);
}

static void build_subtree(Subtree* subtree) {
  if (subtree->built) return;
  give_block(subtree);
  gint next_id = subtree->base;
  CTrayMenu* row = row_of(subtree->item);
  GPtrArray* children = g_ptr_array_new();
  for (CTrayMenu* child = tray_row_children(row); child != NULL && child->text != NULL; ++child) {
    g_ptr_array_add(children, new_item_with(child, &next_id, TRUE));
  }
  adopt_all(subtree->item, children);
  subtree->built = TRUE;
}

// Whether the items below `parent` still have the IDs of their block, in
// order (nothing was added or removed while it was built).
static int ids_in_order(DbusmenuMenuitem* parent, gint* next_id) {
  for (GList* c = dbusmenu_menuitem_get_children(parent); c != NULL; c = c->next) {
    if (dbusmenu_menuitem_get_id(c->data) != (*next_id)++) return 0;
    if (!ids_in_order(c->data, next_id)) return 0;
  }
  return 1;
}

// Gives the items below back; the rows keep IDs from the block again, the
// same as their items had, or, when those moved, a fresh block (an ID a
// panel still holds never names another row).
static void unbuild_subtree(Subtree* subtree) {
  if (subtree->release_source != 0) {
    g_source_remove(subtree->release_source);
    subtree->release_source = 0;
  }
  if (!subtree->built) return;
  gint next_id = subtree->base;
  const int kept = ids_in_order(subtree->item, &next_id);
  count_reshape(subtree->item);
  GList* children = g_list_copy(dbusmenu_menuitem_get_children(subtree->item));
  for (GList* c = children; c != NULL; c = c->next) {
    dbusmenu_menuitem_child_delete(subtree->item, c->data);
  }
  g_list_free(children);
  dbusmenu_menuitem_property_set(subtree->item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                 DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
  subtree->built = FALSE;
  if (!kept) subtree->size = 0;
  give_block(subtree);
}

static gboolean release_closed(gpointer data) {
  Subtree* subtree = data;
  subtree->release_source = 0;
  if (subtree->open || !subtree->built) return G_SOURCE_REMOVE;
  unbuild_subtree(subtree);
  report_own_change(subtree->item);
  return G_SOURCE_REMOVE;
}

static void open_subtree(Subtree* subtree) {
  subtree->open = TRUE;
  subtree->active_at = g_get_monotonic_time();
  if (subtree->release_source != 0) {
    g_source_remove(subtree->release_source);
    subtree->release_source = 0;
  }
  if (subtree->built) return;
  build_subtree(subtree);
  // Nothing a panel sees changed: the items show what the rows showed, with
  // their IDs. Told as such when someone listens, else as a change.
  DbusmenuMenuitem* root = dbusmenu_menuitem_get_parent(subtree->item);
  const ClickListener* built =
      root != NULL ? g_object_get_data(G_OBJECT(root), kBuiltListenerKey) : NULL;
  if (built != NULL && built->report != NULL) {
    built->report(subtree->item, built->data);
  } else {
    report_own_change(subtree->item);
  }
}

static void close_subtree(Subtree* subtree) {
  subtree->open = FALSE;
  if (!subtree->built || subtree->release_source != 0) return;
  subtree->release_source = g_timeout_add(subtree->lazy->release_ms, release_closed, subtree);
}

static gboolean subtree_about_to_show(DbusmenuMenuitem* item, gpointer unused) {
  (void)unused;
  Subtree* subtree = subtree_of(item);
  if (subtree != NULL) open_subtree(subtree);
  return FALSE;
}

static gboolean subtree_event(DbusmenuMenuitem* item, const gchar* name, GVariant* value,
                              guint stamp, gpointer unused) {
  (void)value;
  (void)stamp;
  (void)unused;
  Subtree* subtree = subtree_of(item);
  if (subtree == NULL) return FALSE;
  if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_OPENED) == 0) open_subtree(subtree);
  if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_CLOSED) == 0) close_subtree(subtree);
  return FALSE;
}

static void free_subtree(gpointer data) {
  Subtree* subtree = data;
  if (subtree->release_source != 0) g_source_remove(subtree->release_source);
  g_free(subtree);
}

static DbusmenuMenuitem* new_subtree_item(LazyTree* lazy, CTrayMenu* row) {
  DbusmenuMenuitem* item = new_item_with(row, NULL, FALSE);
  Subtree* subtree = g_new0(Subtree, 1);
  subtree->item = item;
  subtree->lazy = lazy;
  g_object_set_data_full(G_OBJECT(item), kSubtreeKey, subtree, free_subtree);
  give_block(subtree);
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(subtree_about_to_show),
                   NULL);
  g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(subtree_event), NULL);
  return item;
}

// Rows below a submenu not built changed: a panel that holds the whole
// tree (GNOME's, or any that fetched it at once) hears LayoutUpdated of it,
// as it would of its items, and reads them again from the layout cache.
// The server announces a change of children only: a child comes and goes
// at once (one signal; it is never sent).
static void tell_layout_changed(DbusmenuMenuitem* item) {
  count_reshape(item);
  DbusmenuMenuitem* passing = dbusmenu_menuitem_new();
  dbusmenu_menuitem_child_append(item, passing);
  dbusmenu_menuitem_child_delete(item, passing);
  g_object_unref(passing);
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                 DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
}

// An update of a top-level submenu: one built is brought to the rows, or
// released when nobody has it open; one not built only compares its rows.
static gboolean refresh_subtree(DbusmenuMenuitem* item, CTrayMenu* row) {
  Subtree* subtree = subtree_of(item);
  const CTrayMenu* old = row_of(item);
  g_object_set_data(G_OBJECT(item), VELMORA_TRAY_ROW_KEY, row);
  gboolean changed = set_label(item, row);
  if (subtree->built) {
    const gint64 idle = g_get_monotonic_time() - subtree->active_at;
    if (!subtree->open || idle >= kForgottenOpenUs) {
      subtree->open = FALSE;
      unbuild_subtree(subtree);
      return TRUE;
    }
    return update_children(item, tray_row_children(row), NULL, NULL) || changed;
  }
  if (old != NULL && same_children((CTrayMenu*)old, row)) return changed;
  give_block(subtree);
  tell_layout_changed(item);
  return TRUE;
}

// The layout of rows not built, as their items would give it.
static GVariant* rows_layout(const CTrayMenu* rows, gint* next_id);

static GVariant* row_layout(const CTrayMenu* row, gint* next_id) {
  const gint id = (*next_id)++;
  const RowKind kind = row_kind(row);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (kind == ROW_SEPARATOR) {
    g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_TYPE,
                          g_variant_new_string("separator"));
    g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_ENABLED,
                          g_variant_new_boolean(TRUE));
  } else {
    RowTexts texts = row_texts(row);
    g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_LABEL,
                          g_variant_new_string(texts.label));
    if (texts.desc != NULL) {
      g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_ACCESSIBLE_DESC,
                            g_variant_new_string(texts.desc));
    }
    free_row_texts(&texts);
    if (kind == ROW_SUBMENU) {
      g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                            g_variant_new_string(DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU));
    } else {
      if (kind == ROW_CHECK) {
        g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                              g_variant_new_string(DBUSMENU_MENUITEM_TOGGLE_CHECK));
        g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                              g_variant_new_int32(row->checked != 0 ? 1 : 0));
      }
      if (row->disabled != 0) {
        g_variant_builder_add(&properties, "{sv}", DBUSMENU_MENUITEM_PROP_ENABLED,
                              g_variant_new_boolean(FALSE));
      }
    }
  }
  GVariant* children = kind == ROW_SUBMENU ? rows_layout(row->submenu, next_id)
                                           : g_variant_new_array(G_VARIANT_TYPE_VARIANT, NULL, 0);
  return g_variant_new("(i@a{sv}@av)", id, g_variant_builder_end(&properties), children);
}

static GVariant* rows_layout(const CTrayMenu* rows, gint* next_id) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (const CTrayMenu* row = rows; row != NULL && row->text != NULL; ++row) {
    g_variant_builder_add(&children, "v", row_layout(row, next_id));
  }
  return g_variant_builder_end(&children);
}

typedef struct {
  gint first_id;
  GVariant* children;
} HeldLayout;

static void read_held(const CTrayMenu* rows, void* data) {
  HeldLayout* held = data;
  gint next_id = held->first_id;
  held->children = g_variant_ref_sink(rows_layout(rows, &next_id));
}

GVariant* tray_dbusmenu_held_layout(GVariant* bare, const CTrayRowsHold* rows, gint first_id) {
  HeldLayout held = {first_id, NULL};
  tray_rows_hold_read(rows, read_held, &held);
  if (held.children == NULL) {
    held.children = g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE_VARIANT, NULL, 0));
  }
  gint32 id = 0;
  g_variant_get_child(bare, 0, "i", &id);
  GVariant* properties = g_variant_get_child_value(bare, 1);
  GVariant* layout = g_variant_new("(i@a{sv}@av)", id, properties, held.children);
  g_variant_unref(properties);
  g_variant_unref(held.children);
  return layout;
}

const CTrayFolded* tray_dbusmenu_folded(DbusmenuMenuitem* item, gint* first_id) {
  Subtree* subtree = subtree_of(item);
  if (subtree == NULL || subtree->built) return NULL;
  CTrayMenu* row = row_of(item);
  if (row == NULL || row->folded == NULL) return NULL;
  *first_id = subtree->base;
  return row->folded;
}

GVariant* tray_dbusmenu_layout(DbusmenuMenuitem* item) {
  Subtree* subtree = subtree_of(item);
  if (subtree == NULL || subtree->built) return dbusmenu_menuitem_build_variant(item, NULL, -1);
  // The item's own ID and properties as the server gives them (which marks
  // it as sent); the rows below from their values.
  GVariant* bare = g_variant_ref_sink(dbusmenu_menuitem_build_variant(item, NULL, 0));
  CTrayMenu* row = row_of(item);
  GVariant* layout = NULL;
  if (row->folded != NULL && row->submenu == NULL) {
    CTrayRowsHold* hold = tray_folded_hold(row->folded);
    layout = tray_dbusmenu_held_layout(bare, hold, subtree->base);
    tray_rows_hold_free(hold);
  } else {
    gint32 id = 0;
    g_variant_get_child(bare, 0, "i", &id);
    GVariant* properties = g_variant_get_child_value(bare, 1);
    gint next_id = subtree->base;
    layout = g_variant_new("(i@a{sv}@av)", id, properties, rows_layout(row->submenu, &next_id));
    g_variant_unref(properties);
  }
  g_variant_unref(bare);
  return layout;
}

DbusmenuMenuitem* tray_dbusmenu_new_on_demand(CTrayMenu* rows, TrayRowChanged changed, void* data,
                                              guint release_ms) {
  LazyTree* lazy = g_new0(LazyTree, 1);
  lazy->release_ms = release_ms;
  lazy->next_block = kFirstBlockId;
  DbusmenuMenuitem* root = tray_dbusmenu_new(NULL, changed, data);
  g_object_set_data_full(G_OBJECT(root), kLazyKey, lazy, g_free);
  update_children(root, rows, NULL, NULL);
  return root;
}

void tray_dbusmenu_on_built(DbusmenuMenuitem* root, TrayRowChanged built, void* data) {
  ClickListener* listener = g_new(ClickListener, 1);
  listener->report = built;
  listener->data = data;
  g_object_set_data_full(G_OBJECT(root), kBuiltListenerKey, listener, g_free);
}

int tray_dbusmenu_open(DbusmenuMenuitem* root, gint id) {
  for (GList* c = dbusmenu_menuitem_get_children(root); c != NULL; c = c->next) {
    DbusmenuMenuitem* item = c->data;
    Subtree* subtree = subtree_of(item);
    if (subtree == NULL) continue;
    const int below = subtree->built ? dbusmenu_menuitem_find_id(item, id) != NULL
                                     : id >= subtree->base && id - subtree->base < subtree->size;
    if (dbusmenu_menuitem_get_id(item) == id || below) {
      open_subtree(subtree);
      return 1;
    }
  }
  return 0;
}

int tray_dbusmenu_built(DbusmenuMenuitem* item) {
  Subtree* subtree = subtree_of(item);
  return subtree == NULL || subtree->built;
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
