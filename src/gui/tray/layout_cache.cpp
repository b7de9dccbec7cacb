#include "gui/tray/layout_cache.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"
#include "gui/tray/bus_filter.h"
#include "gui/tray/native_dbusmenu.h"

// The dbusmenu library's own builder of an item's layout ("(ia{sv}av)",
// `recurse` levels of children, every property when `properties` is null):
// exported, though left out of its public headers (the build checks that it
// is there). Building with it keeps every answer what the server would have
// built itself, and marks the items as sent, so that the server passes their
// later changes on.
extern "C" GVariant* dbusmenu_menuitem_build_variant(DbusmenuMenuitem* mi, const gchar** properties,
                                                     gint recurse);

// A top-level row's part of the whole layout: built ("(ia{sv}av)"), or, for
// a submenu whose rows are packed and not built as items, the row's own
// layout without children and a hold on its rows, from which the part is
// made when a panel asks for it (on GDBus's thread: the rows are values).
struct TrayLayoutPart {
  velmora::GVariantPtr built;
  velmora::GVariantPtr bare;
  std::unique_ptr<CTrayRowsHold, void (*)(CTrayRowsHold*)> rows{nullptr, tray_rows_hold_free};
  gint32 id = 0;
  gint first_id = 0;
  gsize count = 0;  // rows below, with IDs first_id, first_id + 1, …

  // Whether its rows are made from packed values when asked for.
  bool packed() const { return !built; }
  // Whether `asked` is this row or lies below it.
  bool holds(gint32 asked) const {
    return asked == id || (asked >= first_id && static_cast<gsize>(asked - first_id) < count);
  }
  // The part, built now if need be ("(ia{sv}av)", not floating).
  velmora::GVariantPtr layout() const {
    if (built) return velmora::GVariantPtr(g_variant_ref(built.get()));
    velmora::GVariantPtr made(
        g_variant_ref_sink(tray_dbusmenu_held_layout(bare.get(), rows.get(), first_id)));
    // Flattened at once, which lets its tree of small values go: a whole
    // layout made of them would take tens of megabytes until it is sent.
    (void)g_variant_get_data(made.get());
    return made;
  }
};

// What was published: immutable, shared by the route's answers.
struct TrayLayoutPublished {
  guint32 revision = 0;
  velmora::GVariantPtr root_id;
  velmora::GVariantPtr root_properties;
  std::vector<std::shared_ptr<const TrayLayoutPart>> parts;

  // The same layout at another revision.
  std::shared_ptr<const TrayLayoutPublished> at(guint32 new_revision) const {
    auto copy = std::make_shared<TrayLayoutPublished>();
    copy->revision = new_revision;
    copy->root_id.reset(g_variant_ref(root_id.get()));
    copy->root_properties.reset(g_variant_ref(root_properties.get()));
    copy->parts = parts;
    return copy;
  }

  bool packed() const {
    return std::any_of(parts.begin(), parts.end(), [](const auto& part) { return part->packed(); });
  }

  // The whole layout, "(ia{sv}av)", every part made (not floating).
  velmora::GVariantPtr whole() const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (const auto& part : parts) {
      const velmora::GVariantPtr layout = part->layout();
      g_variant_builder_add_value(&children, g_variant_new_variant(layout.get()));
    }
    GVariant* fields[3] = {root_id.get(), root_properties.get(), g_variant_builder_end(&children)};
    return velmora::GVariantPtr(g_variant_ref_sink(g_variant_new_tuple(fields, 3)));
  }
};

// What the route on the bus filter reads on GDBus's thread. Shared with the
// route, which may run once more after its removal. Not in the anonymous namespace:
// TrayLayoutCache, a type of the C interface, holds it.
struct TrayLayoutServed {
  std::string path;
  TrayLayoutPassedOn passed_on = nullptr;
  void* passed_on_data = nullptr;
  // LayoutUpdated signals of the server not to send on (see
  // tray_layout_cache_built).
  std::atomic<int> quiet_layouts{0};
  // Whether anyone hears of openings: set before serving, read-only after.
  bool tells_opening = false;
  // Read and cleared (when the cache goes) on the main loop only.
  TrayLayoutOpening opening = nullptr;
  void* opening_data = nullptr;
  std::mutex lock;
  std::shared_ptr<const TrayLayoutPublished> answer;  // guarded by lock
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

struct LayoutAsked {
  gint32 parent = 0;
  gint32 depth = 0;
  std::vector<std::string> names;  // none: every property
};

bool wants_reply(GDBusMessage* message) {
  return (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0;
}

bool layout_asked(GDBusMessage* message, LayoutAsked& asked) {
  GVariant* body = g_dbus_message_get_body(message);
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(iias)"))) return false;
  GVariant* names = nullptr;
  g_variant_get(body, "(ii@as)", &asked.parent, &asked.depth, &names);
  const GVariantPtr owned_names(names);
  GVariantIter iter;
  g_variant_iter_init(&iter, names);
  const char* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) asked.names.emplace_back(name);
  return true;
}

// The part of a layout "(ia{sv}av)" whose item is `id`, or null.
GVariantPtr find_part(GVariant* layout, gint32 id) {
  gint32 own = 0;
  g_variant_get_child(layout, 0, "i", &own);
  if (own == id) return GVariantPtr(g_variant_ref(layout));
  const GVariantPtr children(g_variant_get_child_value(layout, 2));
  const gsize count = g_variant_n_children(children.get());
  for (gsize i = 0; i < count; ++i) {
    const GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    const GVariantPtr child(g_variant_get_variant(boxed.get()));
    if (GVariantPtr found = find_part(child.get(), id)) return found;
  }
  return nullptr;
}

// The properties named (all of them when none is).
GVariant* named_properties(GVariant* properties, const std::vector<std::string>& names) {
  if (names.empty()) return g_variant_ref(properties);
  GVariantBuilder kept;
  g_variant_builder_init(&kept, G_VARIANT_TYPE("a{sv}"));
  for (const std::string& name : names) {
    if (GVariant* value = g_variant_lookup_value(properties, name.c_str(), nullptr)) {
      g_variant_builder_add(&kept, "{s@v}", name.c_str(), g_variant_new_variant(value));
      g_variant_unref(value);
    }
  }
  return g_variant_ref_sink(g_variant_builder_end(&kept));
}

// `layout` down to `depth` levels below it (all of them when negative),
// with the properties named.
GVariant* shown_part(GVariant* layout, gint32 depth, const std::vector<std::string>& names) {
  if (depth < 0 && names.empty()) return g_variant_ref(layout);
  const GVariantPtr id(g_variant_get_child_value(layout, 0));
  const GVariantPtr all(g_variant_get_child_value(layout, 1));
  const GVariantPtr properties(named_properties(all.get(), names));
  const GVariantPtr children(g_variant_get_child_value(layout, 2));
  GVariantBuilder kept;
  g_variant_builder_init(&kept, G_VARIANT_TYPE("av"));
  const gsize count = depth == 0 ? 0 : g_variant_n_children(children.get());
  for (gsize i = 0; i < count; ++i) {
    const GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    const GVariantPtr child(g_variant_get_variant(boxed.get()));
    const GVariantPtr shown(shown_part(child.get(), depth - 1, names));
    g_variant_builder_add_value(&kept, g_variant_new_variant(shown.get()));
  }
  GVariant* parts[3] = {id.get(), properties.get(), g_variant_builder_end(&kept)};
  return g_variant_ref_sink(g_variant_new_tuple(parts, 3));
}

// The part of the published layout whose item is `id` (the root's: the
// whole), or null.
GVariantPtr published_part(const TrayLayoutPublished& published, gint32 id, bool& made) {
  if (id == 0) {
    made = made || published.packed();
    return published.whole();
  }
  for (const auto& part : published.parts) {
    if (!part->holds(id)) continue;
    made = made || part->packed();
    const GVariantPtr layout = part->layout();
    return find_part(layout.get(), id);
  }
  return nullptr;
}

// The reply's body for what was asked of `published`, or null when it does
// not hold that part. `made` tells whether packed rows were made into it.
GVariantPtr answer_body(const TrayLayoutPublished& published, const LayoutAsked& asked,
                        bool& made) {
  const GVariantPtr part = published_part(published, asked.parent, made);
  if (!part) return nullptr;
  const GVariantPtr shown(shown_part(part.get(), asked.depth, asked.names));
  return sunk(g_variant_new("(u@(ia{sv}av))", published.revision, shown.get()));
}

// How many times an answer is made again when a publication overtook it,
// before it is made while holding the lock.
constexpr int kAnswerTries = 3;

// Sends the published answer for what was asked, if there is one; returns
// whether it did. The server, asked for properties by name, gives those an
// item has (none it lacks); so does this.
bool answer(GDBusConnection* bus, GDBusMessage* message, const LayoutAsked& asked,
            TrayLayoutServed& served) {
  std::shared_ptr<const TrayLayoutPublished> published;
  {
    std::lock_guard lock(served.lock);
    published = served.answer;
  }
  bool made = false;
  for (int tries = 0;; ++tries) {
    if (!published) return false;
    // Made outside the lock (packed rows take a while at the scale of a
    // big node), so that a publication on the main loop never waits for it;
    // sent only if it is still the published one, else made again.
    std::unique_lock lock(served.lock, std::defer_lock);
    if (tries >= kAnswerTries) {
      lock.lock();
      published = served.answer;
      if (!published) return false;
    }
    const GVariantPtr body = answer_body(*published, asked, made);
    if (!body) return false;
    if (!lock.owns_lock()) lock.lock();
    if (served.answer != published) {
      published = served.answer;
      continue;
    }
    const GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(message));
    g_dbus_message_set_body(reply.get(), body.get());
    // Queued before the lock is let go: the signals of a change published
    // after this answer (the server sends them from the main loop once the
    // change is made) then reach the panel after it, not before.
    g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    break;
  }
  // What making it took (megabytes of small values at the scale of a big
  // node) goes back now rather than at the next trim.
  if (made) ::malloc_trim(0);
  return true;
}

// The top level the server answers itself (it is always built); any
// other part may hold rows not built as items, which the cache has.
bool cache_answers(const LayoutAsked& asked) {
  return !(asked.parent == 0 && (asked.depth == 0 || asked.depth == 1));
}

struct Opening {
  std::shared_ptr<TrayLayoutServed> served;
  std::vector<gint32> ids;
};

gboolean tell_opening(gpointer data) {
  return velmora::at_c_edge("layout cache: opening", G_SOURCE_REMOVE, [data] {
    const std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
    TrayLayoutServed& served = *opening->served;
    for (gint32 id : opening->ids) {
      if (served.opening != nullptr) served.opening(id, served.opening_data);
    }
    return G_SOURCE_REMOVE;
  });
}

// The items a call acts on, which must be built before the server looks
// them up: what a panel opens, acts on or reads a property of.
std::vector<gint32> items_acted_on(GDBusMessage* message) {
  std::vector<gint32> ids;
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (member == nullptr || body == nullptr ||
      g_strcmp0(g_dbus_message_get_interface(message), kMenuInterface) != 0) {
    return ids;
  }
  const std::string_view called = member;
  gint32 id = 0;
  const char* event = nullptr;
  if ((called == "AboutToShow" && g_variant_is_of_type(body, G_VARIANT_TYPE("(i)"))) ||
      (called == "GetProperty" && g_variant_is_of_type(body, G_VARIANT_TYPE("(is)")))) {
    g_variant_get_child(body, 0, "i", &id);
    ids.push_back(id);
  } else if (called == "Event" && g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)"))) {
    g_variant_get(body, "(i&svu)", &id, &event, nullptr, nullptr);
    // A submenu said to be closed needs nothing built.
    if (g_strcmp0(event, "closed") != 0) ids.push_back(id);
  } else if ((called == "AboutToShowGroup" && g_variant_is_of_type(body, G_VARIANT_TYPE("(ai)"))) ||
             (called == "GetGroupProperties" &&
              g_variant_is_of_type(body, G_VARIANT_TYPE("(aias)")))) {
    const GVariantPtr list(g_variant_get_child_value(body, 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    while (g_variant_iter_next(&iter, "i", &id)) ids.push_back(id);
  } else if (called == "EventGroup" && g_variant_is_of_type(body, G_VARIANT_TYPE("(a(isvu))"))) {
    const GVariantPtr list(g_variant_get_child_value(body, 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (g_strcmp0(event, "closed") != 0) ids.push_back(id);
    }
  }
  std::erase(ids, 0);  // the root is always there
  return ids;
}

// Before the server handles the call: an idle source of a higher priority
// than the one GDBus dispatches the call to the server with, so that what
// it acts on is built by the time the server looks.
void open_first(std::vector<gint32> ids, const std::shared_ptr<TrayLayoutServed>& served) {
  if (ids.empty() || !served->tells_opening) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(source, tell_opening, new Opening{served, std::move(ids)}, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

// On GDBus's thread, for every outgoing message: the server's LayoutUpdated
// for a submenu built only because a panel opened it is not sent on.
GDBusMessage* route_layout_signal(GDBusMessage* message, TrayLayoutServed& served) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
      g_strcmp0(g_dbus_message_get_member(message), "LayoutUpdated") != 0 ||
      g_strcmp0(g_dbus_message_get_interface(message), kMenuInterface) != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), served.path.c_str()) != 0) {
    return message;
  }
  int quiet = served.quiet_layouts.load();
  while (quiet > 0 && !served.quiet_layouts.compare_exchange_weak(quiet, quiet - 1)) {
  }
  if (quiet <= 0) return message;
  g_object_unref(message);
  return nullptr;
}

// On GDBus's thread, for every method call on the served path.
GDBusMessage* route_layout_call(GDBusConnection* bus, GDBusMessage* message,
                                const std::shared_ptr<TrayLayoutServed>& served) {
  if (!is_get_layout(message, served->path)) {
    open_first(items_acted_on(message), served);
    return message;
  }
  // Told of each call, answered here or by the server: either way its reply
  // (megabytes at the scale of a big node) is freed once it went out.
  if (served->passed_on != nullptr) served->passed_on(served->passed_on_data);
  LayoutAsked asked;
  if (!layout_asked(message, asked)) return message;
  if (wants_reply(message) && cache_answers(asked) && answer(bus, message, asked, *served)) {
    g_object_unref(message);
    return nullptr;
  }
  // The server answers: what it is asked about must be built.
  if (asked.parent != 0) open_first({asked.parent}, served);
  return message;
}

using SharedPart = std::shared_ptr<const TrayLayoutPart>;

void free_part(gpointer part) {
  delete static_cast<SharedPart*>(part);
}

// A top-level row's part, kept on its item until it changes.
SharedPart part_of(DbusmenuMenuitem* item) {
  if (auto* kept = static_cast<SharedPart*>(g_object_get_data(G_OBJECT(item), kBuiltKey))) {
    return *kept;
  }
  auto part = std::make_shared<TrayLayoutPart>();
  part->id = dbusmenu_menuitem_get_id(item);
  gint first_id = 0;
  if (const CTrayFolded* folded = tray_dbusmenu_folded(item, &first_id)) {
    // The row's own properties as the server gives them (which marks it as
    // sent, so that the server passes its later changes on); its rows stay
    // packed until a panel asks.
    part->bare = sunk(dbusmenu_menuitem_build_variant(item, nullptr, 0));
    part->rows.reset(tray_folded_hold(folded));
    part->first_id = first_id;
    part->count = tray_folded_count(folded);
  } else {
    part->built = sunk(tray_dbusmenu_layout(item));
    // Flattened into one buffer: as the tree of small values it was built
    // as, it takes several times the room.
    (void)g_variant_get_data(part->built.get());
  }
  auto* kept = new SharedPart(std::move(part));
  g_object_set_data_full(G_OBJECT(item), kBuiltKey, kept, free_part);
  return *kept;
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
    // An opening still on its way finds nobody to tell (both on the main loop).
    served->opening = nullptr;
    set_answer(nullptr);
    if (bus) velmora::remove_bus_route(bus.get(), route_id);
    if (server) g_signal_handler_disconnect(server.get(), revision_handler);
    for (GList* c = dbusmenu_menuitem_get_children(root.get()); c != nullptr; c = c->next) {
      g_object_set_data(G_OBJECT(c->data), kBuiltKey, nullptr);
    }
  }

  TrayLayoutCache(const TrayLayoutCache&) = delete;
  TrayLayoutCache& operator=(const TrayLayoutCache&) = delete;

  // Emitted by the server just before it sends LayoutUpdated on the bus.
  static void layout_updated(DbusmenuServer*, guint new_revision, gint, gpointer data) {
    velmora::at_c_edge("layout cache: LayoutUpdated", [&] {
      auto* cache = static_cast<TrayLayoutCache*>(data);
      cache->revision = new_revision;
      cache->revision_known = true;
      const unsigned reshaped = tray_dbusmenu_reshaped(cache->root.get());
      if (cache->built_only && reshaped == cache->reshaped) ++cache->served->quiet_layouts;
      cache->built_only = false;
      cache->reshaped = reshaped;
      cache->publish_answer();
    });
  }

  void set_answer(std::shared_ptr<const TrayLayoutPublished> answer) {
    std::shared_ptr<const TrayLayoutPublished> old;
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
    if (!ready) {
      set_answer(nullptr);
      return;
    }
    set_answer(layout->at(revision));
  }

  void publish() {
    if (suspended) return;
    // The root's own ID and properties, as the server gives them; its
    // children from what was built for each.
    const GVariantPtr bare = sunk(dbusmenu_menuitem_build_variant(root.get(), nullptr, 0));
    auto next = std::make_unique<TrayLayoutPublished>();
    next->root_id.reset(g_variant_get_child_value(bare.get(), 0));
    next->root_properties.reset(g_variant_get_child_value(bare.get(), 1));
    for (GList* c = dbusmenu_menuitem_get_children(root.get()); c != nullptr; c = c->next) {
      next->parts.push_back(part_of(static_cast<DbusmenuMenuitem*>(c->data)));
    }
    layout = std::move(next);
    publish_answer();
  }

  // Main thread only.
  GObjectPtr<DbusmenuMenuitem> root;
  GObjectPtr<DbusmenuServer> server;
  gulong revision_handler = 0;
  bool revision_known = false;
  guint revision = 0;
  bool suspended = false;
  // Since the server's last LayoutUpdated: whether a submenu was built for a
  // panel (and whether children came or went otherwise, by the tree's count).
  bool built_only = false;
  unsigned reshaped = 0;  // the tree's count at the server's last LayoutUpdated
  std::unique_ptr<TrayLayoutPublished> layout;  // its revision aside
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
                return route_layout_call(on, message, served);
              },
              [served = cache->served](GDBusConnection*, GDBusMessage* message) {
                return route_layout_signal(message, *served);
              }});
  });
}

void tray_layout_cache_on_opening(TrayLayoutCache* cache, TrayLayoutOpening opening, void* data) {
  g_return_if_fail(cache != nullptr && !cache->bus);
  cache->served->tells_opening = opening != nullptr;
  cache->served->opening = opening;
  cache->served->opening_data = data;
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

void tray_layout_cache_built(TrayLayoutCache* cache, DbusmenuMenuitem* item) {
  g_return_if_fail(dbusmenu_menuitem_get_parent(item) == cache->root.get());
  velmora::at_c_edge("layout cache: built", [&] {
    // Built again from the items: the same layout, and the items are then
    // known to the server as sent, so that their changes are signalled.
    g_object_set_data(G_OBJECT(item), kBuiltKey, nullptr);
    cache->built_only = true;
    cache->publish();
  });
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
  const auto& published = cache->served->answer;
  if (!published) return nullptr;
  const GVariantPtr whole = published->whole();
  return g_variant_ref_sink(g_variant_new("(u@(ia{sv}av))", published->revision, whole.get()));
}

}  // extern "C"
