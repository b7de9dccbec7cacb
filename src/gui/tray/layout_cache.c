#include "gui/tray/layout_cache.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

// On a top-level row: its layout as last built, while still valid.
static const char* const kBuiltKey = "velmora-layout";
// On the root: the cache that publishes its tree.
static const char* const kCacheKey = "velmora-layout-cache";

static const char* const kMenuInterface = "com.canonical.dbusmenu";

struct TrayLayoutCache {
  gint refs;  // the owner's and, while serving, the filter's
  // Main thread only.
  DbusmenuMenuitem* root;
  DbusmenuServer* server;
  gulong revision_handler;
  gboolean revision_known;
  guint revision;
  gboolean suspended;
  GVariant* layout;  // "(ia{sv}av)"
  GDBusConnection* bus;
  guint filter;
  // Read by the filter on GDBus's thread.
  char* path;
  GMutex lock;
  GVariant* answer;  // "(u(ia{sv}av))", guarded by lock
};

static void cache_unref(gpointer data) {
  TrayLayoutCache* cache = data;
  if (!g_atomic_int_dec_and_test(&cache->refs)) return;
  g_mutex_clear(&cache->lock);
  g_free(cache->path);
  g_free(cache);
}

static void set_answer(TrayLayoutCache* cache, GVariant* answer) {
  if (answer != NULL) g_variant_ref_sink(answer);
  g_mutex_lock(&cache->lock);
  GVariant* old = cache->answer;
  cache->answer = answer;
  g_mutex_unlock(&cache->lock);
  if (old != NULL) g_variant_unref(old);
}

// The answer is published once its revision is the server's: before the
// server announced one, calls go on to the server itself.
static void publish_answer(TrayLayoutCache* cache) {
  const gboolean ready = !cache->suspended && cache->layout != NULL &&
                         (cache->server == NULL || cache->revision_known);
  set_answer(cache, ready ? g_variant_new("(u@(ia{sv}av))", cache->revision, cache->layout) : NULL);
}

static void layout_updated(DbusmenuServer* server, guint revision, gint parent, gpointer data) {
  (void)server;
  (void)parent;
  TrayLayoutCache* cache = data;
  cache->revision = revision;
  cache->revision_known = TRUE;
  publish_answer(cache);
}

TrayLayoutCache* _tray_layout_cache_new(DbusmenuMenuitem* root, DbusmenuServer* server) {
  TrayLayoutCache* cache = g_new0(TrayLayoutCache, 1);
  cache->refs = 1;
  g_mutex_init(&cache->lock);
  cache->root = g_object_ref(root);
  g_object_set_data(G_OBJECT(root), kCacheKey, cache);
  if (server != NULL) {
    cache->server = g_object_ref(server);
    cache->revision_handler = g_signal_connect(server, DBUSMENU_SERVER_SIGNAL_LAYOUT_UPDATED,
                                               G_CALLBACK(layout_updated), cache);
  }
  return cache;
}

static gboolean asks_whole_layout(GDBusMessage* message, const char* path) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "GetLayout") != 0 ||
      g_strcmp0(g_dbus_message_get_interface(message), kMenuInterface) != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), path) != 0) {
    return FALSE;
  }
  GVariant* body = g_dbus_message_get_body(message);
  if (body == NULL || !g_variant_is_of_type(body, G_VARIANT_TYPE("(iias)"))) return FALSE;
  gint32 parent = 0, depth = 0;
  GVariant* names = NULL;
  g_variant_get(body, "(ii@as)", &parent, &depth, &names);
  // A negative depth is every level; no names is every property.
  const gboolean whole = parent == 0 && depth < 0 && g_variant_n_children(names) == 0;
  g_variant_unref(names);
  return whole;
}

// Runs on GDBus's thread for every message on the connection.
static GDBusMessage* answer_whole_layout(GDBusConnection* bus, GDBusMessage* message,
                                         gboolean incoming, gpointer data) {
  TrayLayoutCache* cache = data;
  if (!incoming || !asks_whole_layout(message, cache->path)) return message;
  g_mutex_lock(&cache->lock);
  if (cache->answer == NULL) {
    g_mutex_unlock(&cache->lock);
    return message;
  }
  GDBusMessage* reply = g_dbus_message_new_method_reply(message);
  g_dbus_message_set_body(reply, cache->answer);
  // Queued before the lock is let go: the signals of a change published
  // after this answer was taken (the server sends them from the main loop
  // once the change is made) then reach the panel after it, not before.
  g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, NULL, NULL);
  g_mutex_unlock(&cache->lock);
  g_object_unref(reply);
  g_object_unref(message);
  return NULL;
}

void _tray_layout_cache_serve(TrayLayoutCache* cache, GDBusConnection* bus, const char* path) {
  g_return_if_fail(cache->bus == NULL);
  cache->bus = g_object_ref(bus);
  cache->path = g_strdup(path);
  g_atomic_int_inc(&cache->refs);
  cache->filter = g_dbus_connection_add_filter(bus, answer_whole_layout, cache, cache_unref);
}

void _tray_layout_cache_free(TrayLayoutCache* cache) {
  if (cache == NULL) return;
  set_answer(cache, NULL);
  if (cache->bus != NULL) {
    g_dbus_connection_remove_filter(cache->bus, cache->filter);
    g_object_unref(cache->bus);
  }
  if (cache->server != NULL) {
    g_signal_handler_disconnect(cache->server, cache->revision_handler);
    g_object_unref(cache->server);
  }
  for (GList* c = dbusmenu_menuitem_get_children(cache->root); c != NULL; c = c->next) {
    g_object_set_data(G_OBJECT(c->data), kBuiltKey, NULL);
  }
  g_object_set_data(G_OBJECT(cache->root), kCacheKey, NULL);
  g_object_unref(cache->root);
  if (cache->layout != NULL) g_variant_unref(cache->layout);
  cache_unref(cache);
}

void _tray_layout_cache_forget(DbusmenuMenuitem* item) {
  DbusmenuMenuitem* parent = dbusmenu_menuitem_get_parent(item);
  if (parent == NULL) return;  // the root: built at every publish anyway
  for (DbusmenuMenuitem* up = dbusmenu_menuitem_get_parent(parent); up != NULL;
       up = dbusmenu_menuitem_get_parent(up)) {
    item = parent;
    parent = up;
  }
  g_object_set_data(G_OBJECT(item), kBuiltKey, NULL);
}

void _tray_layout_cache_changed(DbusmenuMenuitem* item) {
  _tray_layout_cache_forget(item);
  DbusmenuMenuitem* root = item;
  for (DbusmenuMenuitem* up = item; up != NULL; up = dbusmenu_menuitem_get_parent(up)) root = up;
  TrayLayoutCache* cache = _tray_layout_cache_of(root);
  if (cache != NULL) _tray_layout_cache_publish(cache);
}

static GVariant* built_row(DbusmenuMenuitem* item) {
  GVariant* built = g_object_get_data(G_OBJECT(item), kBuiltKey);
  if (built != NULL) return built;
  built = g_variant_ref_sink(dbusmenu_menuitem_build_variant(item, NULL, -1));
  // Flattened into one buffer: as the tree of small values it was built as,
  // it takes several times the room.
  (void)g_variant_get_data(built);
  g_object_set_data_full(G_OBJECT(item), kBuiltKey, built, (GDestroyNotify)g_variant_unref);
  return built;
}

void _tray_layout_cache_publish(TrayLayoutCache* cache) {
  if (cache->suspended) return;
  // The root's own ID and properties, as the server gives them; its
  // children from what was built for each.
  GVariant* bare = g_variant_ref_sink(dbusmenu_menuitem_build_variant(cache->root, NULL, 0));
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (GList* c = dbusmenu_menuitem_get_children(cache->root); c != NULL; c = c->next) {
    g_variant_builder_add_value(&children, g_variant_new_variant(built_row(c->data)));
  }
  GVariant* parts[3] = {g_variant_get_child_value(bare, 0), g_variant_get_child_value(bare, 1),
                        g_variant_builder_end(&children)};
  GVariant* layout = g_variant_ref_sink(g_variant_new_tuple(parts, 3));
  g_variant_unref(parts[0]);
  g_variant_unref(parts[1]);
  g_variant_unref(bare);
  if (cache->layout != NULL) g_variant_unref(cache->layout);
  cache->layout = layout;
  publish_answer(cache);
}

void _tray_layout_cache_suspend(TrayLayoutCache* cache, gboolean suspended) {
  cache->suspended = suspended;
  if (suspended) {
    set_answer(cache, NULL);
  } else {
    _tray_layout_cache_publish(cache);
  }
}

TrayLayoutCache* _tray_layout_cache_of(DbusmenuMenuitem* root) {
  return g_object_get_data(G_OBJECT(root), kCacheKey);
}

GVariant* _tray_layout_cache_answer(TrayLayoutCache* cache) {
  g_mutex_lock(&cache->lock);
  GVariant* answer = cache->answer != NULL ? g_variant_ref(cache->answer) : NULL;
  g_mutex_unlock(&cache->lock);
  return answer;
}
