#include "gui/tray/layout_cache.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"
#include "gui/tray/bus_filter.h"

// The dbusmenu library's own builder of an item's layout ("(ia{sv}av)",
// `recurse` levels of children, every property when `properties` is null):
// exported, though left out of its public headers (the build checks that it
// is there). Building with it keeps every answer what the server would have
// built itself, and marks the items as sent, so that the server passes their
// later changes on.
extern "C" GVariant* dbusmenu_menuitem_build_variant(DbusmenuMenuitem* mi, const gchar** properties,
                                                     gint recurse);

// What the route on the bus filter reads on GDBus's thread. Shared with the
// route, which may run once more after its removal. Not in the anonymous namespace:
// TrayLayoutCache, a type of the C interface, holds it.
struct TrayLayoutServed {
  std::string path;
  TrayLayoutPassedOn passed_on = nullptr;
  void* passed_on_data = nullptr;
  std::mutex lock;
  velmora::GVariantPtr answer;  // "(u(ia{sv}av))", guarded by lock
};

namespace {

using velmora::GObjectPtr;
using velmora::GVariantPtr;

// On a top-level row: its layout as last built, while still valid.
constexpr const char* kBuiltKey = "velmora-layout";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

template <class T>
GObjectPtr<T> ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

GVariantPtr sunk(GVariant* value) {
  return GVariantPtr(value != nullptr ? g_variant_ref_sink(value) : nullptr);
}

bool is_get_layout(GDBusMessage* message, const std::string& path) {
  const char* called = g_dbus_message_get_path(message);
  return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
         g_strcmp0(g_dbus_message_get_member(message), "GetLayout") == 0 &&
         g_strcmp0(g_dbus_message_get_interface(message), kMenuInterface) == 0 &&
         called != nullptr && path == called;
}

bool asks_whole_layout(GDBusMessage* message) {
  if ((g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0) {
    return false;
  }
  GVariant* body = g_dbus_message_get_body(message);
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(iias)"))) return false;
  gint32 parent = 0, depth = 0;
  GVariant* names = nullptr;
  g_variant_get(body, "(ii@as)", &parent, &depth, &names);
  const GVariantPtr owned_names(names);
  // A negative depth is every level; no names is every property.
  return parent == 0 && depth < 0 && g_variant_n_children(names) == 0;
}

// Sends the published answer, if there is one; returns whether it did.
bool answer(GDBusConnection* bus, GDBusMessage* message, TrayLayoutServed& served) {
  std::lock_guard lock(served.lock);
  if (!served.answer) return false;
  const GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(message));
  g_dbus_message_set_body(reply.get(), served.answer.get());
  // Queued before the lock is let go: the signals of a change published
  // after this answer was taken (the server sends them from the main loop
  // once the change is made) then reach the panel after it, not before.
  g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  return true;
}

// On GDBus's thread, for every method call on the served path.
GDBusMessage* route_layout_call(GDBusConnection* bus, GDBusMessage* message,
                                TrayLayoutServed& served) {
  if (!is_get_layout(message, served.path)) return message;
  // Told of each call, answered here or by the server: either way its reply
  // (megabytes at the scale of a big node) is freed once it went out.
  if (served.passed_on != nullptr) served.passed_on(served.passed_on_data);
  if (asks_whole_layout(message) && answer(bus, message, served)) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

GVariant* built_row(DbusmenuMenuitem* item) {
  auto* built = static_cast<GVariant*>(g_object_get_data(G_OBJECT(item), kBuiltKey));
  if (built != nullptr) return built;
  built = g_variant_ref_sink(dbusmenu_menuitem_build_variant(item, nullptr, -1));
  // Flattened into one buffer: as the tree of small values it was built as,
  // it takes several times the room.
  (void)g_variant_get_data(built);
  g_object_set_data_full(G_OBJECT(item), kBuiltKey, built, (GDestroyNotify)g_variant_unref);
  return built;
}

}  // namespace

struct TrayLayoutCache {
  TrayLayoutCache(DbusmenuMenuitem* root_item, DbusmenuServer* exporting)
      : root(ref(root_item)), server(exporting != nullptr ? ref(exporting) : nullptr) {
    if (server) {
      revision_handler = g_signal_connect(server.get(), DBUSMENU_SERVER_SIGNAL_LAYOUT_UPDATED,
                                          G_CALLBACK(&TrayLayoutCache::layout_updated), this);
    }
  }

  ~TrayLayoutCache() {
    set_answer(nullptr);
    if (bus) velmora::remove_bus_route(bus.get(), route_id);
    if (server) g_signal_handler_disconnect(server.get(), revision_handler);
    for (GList* c = dbusmenu_menuitem_get_children(root.get()); c != nullptr; c = c->next) {
      g_object_set_data(G_OBJECT(c->data), kBuiltKey, nullptr);
    }
  }

  TrayLayoutCache(const TrayLayoutCache&) = delete;
  TrayLayoutCache& operator=(const TrayLayoutCache&) = delete;

  static void layout_updated(DbusmenuServer*, guint new_revision, gint, gpointer data) {
    velmora::at_c_edge("layout cache: LayoutUpdated", [&] {
      auto* cache = static_cast<TrayLayoutCache*>(data);
      cache->revision = new_revision;
      cache->revision_known = true;
      cache->publish_answer();
    });
  }

  void set_answer(GVariantPtr answer) {
    GVariantPtr old;
    {
      std::lock_guard lock(served->lock);
      old = std::exchange(served->answer, std::move(answer));
    }
    // `old` is let go outside the lock: freeing a large answer takes a while.
  }

  // The answer is published once its revision is the server's: before the
  // server announced one, calls go on to the server itself.
  void publish_answer() {
    const bool ready = !suspended && layout && (!server || revision_known);
    set_answer(ready ? sunk(g_variant_new("(u@(ia{sv}av))", revision, layout.get())) : nullptr);
  }

  void publish() {
    if (suspended) return;
    // The root's own ID and properties, as the server gives them; its
    // children from what was built for each.
    const GVariantPtr bare = sunk(dbusmenu_menuitem_build_variant(root.get(), nullptr, 0));
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (GList* c = dbusmenu_menuitem_get_children(root.get()); c != nullptr; c = c->next) {
      g_variant_builder_add_value(
          &children, g_variant_new_variant(built_row(static_cast<DbusmenuMenuitem*>(c->data))));
    }
    const GVariantPtr id(g_variant_get_child_value(bare.get(), 0));
    const GVariantPtr properties(g_variant_get_child_value(bare.get(), 1));
    GVariant* parts[3] = {id.get(), properties.get(), g_variant_builder_end(&children)};
    layout = sunk(g_variant_new_tuple(parts, 3));
    publish_answer();
  }

  // Main thread only.
  GObjectPtr<DbusmenuMenuitem> root;
  GObjectPtr<DbusmenuServer> server;
  gulong revision_handler = 0;
  bool revision_known = false;
  guint revision = 0;
  bool suspended = false;
  GVariantPtr layout;  // "(ia{sv}av)"
  GObjectPtr<GDBusConnection> bus;
  guint route_id = 0;
  const std::shared_ptr<TrayLayoutServed> served = std::make_shared<TrayLayoutServed>();
};

extern "C" {

TrayLayoutCache* tray_layout_cache_new(DbusmenuMenuitem* root, DbusmenuServer* server) {
  return velmora::at_c_edge("layout cache", static_cast<TrayLayoutCache*>(nullptr),
                            [&] { return new TrayLayoutCache(root, server); });
}

void tray_layout_cache_serve(TrayLayoutCache* cache, GDBusConnection* bus, const char* path,
                             TrayLayoutPassedOn passed_on, void* data) {
  g_return_if_fail(cache != nullptr && !cache->bus);
  velmora::at_c_edge("layout cache: serve", [&] {
    // Set before the route exists; read-only afterwards.
    cache->served->path = path;
    cache->served->passed_on = passed_on;
    cache->served->passed_on_data = data;
    cache->bus = ref(bus);
    cache->route_id = velmora::add_bus_route(
        bus, {path,
              [served = cache->served](GDBusConnection* on, GDBusMessage* message) {
                return route_layout_call(on, message, *served);
              },
              nullptr});
  });
}

void tray_layout_cache_free(TrayLayoutCache* cache) {
  delete cache;
}

void tray_layout_cache_forget(TrayLayoutCache* cache, DbusmenuMenuitem* item) {
  g_return_if_fail(dbusmenu_menuitem_get_parent(item) == cache->root.get());
  g_object_set_data(G_OBJECT(item), kBuiltKey, nullptr);
}

void tray_layout_cache_publish(TrayLayoutCache* cache) {
  velmora::at_c_edge("layout cache: publish", [&] { cache->publish(); });
}

void tray_layout_cache_suspend(TrayLayoutCache* cache, gboolean suspended) {
  velmora::at_c_edge("layout cache: suspend", [&] {
    cache->suspended = suspended != FALSE;
    if (cache->suspended) {
      cache->set_answer(nullptr);
    } else {
      cache->publish();
    }
  });
}

GVariant* tray_layout_cache_answer(TrayLayoutCache* cache) {
  std::lock_guard lock(cache->served->lock);
  return cache->served->answer ? g_variant_ref(cache->served->answer.get()) : nullptr;
}

}  // extern "C"
