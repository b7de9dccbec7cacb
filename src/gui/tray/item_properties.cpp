#include "gui/tray/item_properties.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"
#include "gui/tray/bus_filter.h"

namespace {

using velmora::GObjectPtr;
using velmora::GVariantPtr;

// Both names are compared with what callers send, so they must match the wire exactly.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// Returns a floating value: icon name, an empty list of pixmaps, title, and an empty description.
// Null strings become empty, since D-Bus has no null.
GVariant* tooltip_value(const char* icon, const char* title) {
  return g_variant_new("(s@a(iiay)ss)", icon != nullptr ? icon : "",
                       g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                       title != nullptr ? title : "", "");
}

bool is_empty_label(const char* name, GVariant* value) {
  if (g_strcmp0(name, "XAyatanaLabel") != 0 && g_strcmp0(name, "XAyatanaLabelGuide") != 0) {
    return false;
  }
  // The type is checked first because reading a string from another type is an error in GLib. A
  // label with text is kept.
  return g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
         g_variant_get_string(value, nullptr)[0] == '\0';
}

}  // namespace

// A GetAll of the item's interface waiting for its reply: who asked, and
// the serial the reply will carry.
struct TrayItemAsk {
  // Serials are unique per sender only, so two callers may both use 7; the pair tells them apart.
  std::string sender;
  guint32 serial;
};

// What the route on the bus filter reads on GDBus's thread. Shared with the
// route, which may run once more after its removal. Named, as the item's own record holds
// it.
struct TrayItemShared {
  std::string path;
  std::mutex lock;
  std::string icon;               // guarded by lock
  std::string title;              // guarded by lock
  std::vector<TrayItemAsk> asks;  // guarded by lock
};

namespace {

using Shared = TrayItemShared;
using Pending = TrayItemAsk;

// The path check matters because the filter sees the whole connection, including calls to other
// objects such as a menu.
bool is_item_call(GDBusMessage* message, const Shared& shared, const char* member) {
  const char* path = g_dbus_message_get_path(message);
  return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
         g_strcmp0(g_dbus_message_get_interface(message), kPropertiesInterface) == 0 &&
         g_strcmp0(g_dbus_message_get_member(message), member) == 0 && path != nullptr &&
         shared.path == path;
}

// The interface a Get or GetAll names, and the property a Get names.
bool names_item(GDBusMessage* message, const char** property) {
  GVariant* body = g_dbus_message_get_body(message);
  if (body == nullptr) return false;
  const char* interface = nullptr;
  if (property != nullptr) {
    // The body comes from another process, so its shape is checked before unpacking; g_variant_get
    // requires a matching format.
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) return false;
    // The "&s" strings are borrowed from the message body, so `property` is valid only while the
    // message lives.
    g_variant_get(body, "(&s&s)", &interface, property);
  } else {
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) return false;
    g_variant_get(body, "(&s)", &interface);
  }
  return g_strcmp0(interface, kItemInterface) == 0;
}

// Get("ToolTip"), which the library does not know: answered here.
void answer_tooltip(GDBusConnection* bus, GDBusMessage* call, Shared& shared) {
  const GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(call));
  {
    // The lock covers just the building of the body, which copies both strings, and is released
    // before sending. The reply then passes this same filter as an outgoing message and, as no ask
    // was noted for it, goes out unchanged.
    std::lock_guard lock(shared.lock);
    g_dbus_message_set_body(reply.get(), g_variant_new("(v)", tooltip_value(shared.icon.c_str(),
                                                                            shared.title.c_str())));
  }
  g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
}

// The reply to a GetAll remembered in `shared.asks`, amended; null for any
// other message.
GDBusMessage* amended_reply(GDBusMessage* message, Shared& shared) {
  const auto type = g_dbus_message_get_message_type(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) {
    return nullptr;
  }
  const guint32 serial = g_dbus_message_get_reply_serial(message);
  const char* destination = g_dbus_message_get_destination(message);
  std::string icon, title;
  {
    std::lock_guard lock(shared.lock);
    // If ":1.42" asked with serial 7, the reply that matches has reply serial 7 and destination
    // ":1.42".
    const auto found = std::find_if(shared.asks.begin(), shared.asks.end(), [&](const Pending& p) {
      return p.serial == serial && destination != nullptr && p.sender == destination;
    });
    if (found == shared.asks.end()) return nullptr;
    // Erased before the body is looked at, so an error reply clears its entry too.
    shared.asks.erase(found);
    // Copied out so that the message is rebuilt without holding the lock.
    icon = shared.icon;
    title = shared.title;
  }
  GVariant* body = g_dbus_message_get_body(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || body == nullptr ||
      !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
    return nullptr;
  }
  const GVariantPtr properties(g_variant_get_child_value(body, 0));
  // An outgoing message is locked: the copy goes out instead.
  GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
  if (copy == nullptr) return nullptr;
  // The amended dictionary is floating; the tuple takes it over, and the message in turn takes
  // over the tuple.
  GVariant* amended[1] = {
      tray_item_properties_amend(properties.get(), icon.c_str(), title.c_str())};
  g_dbus_message_set_body(copy, g_variant_new_tuple(amended, 1));
  return copy;
}

// Every outgoing message: a reply to a GetAll remembered is amended.
GDBusMessage* amend_reply(GDBusMessage* message, Shared& shared) {
  GDBusMessage* amended = amended_reply(message, shared);
  if (amended == nullptr) return message;
  g_object_unref(message);
  return amended;
}

// A method call on the item's path: Get("ToolTip") is answered here; a
// GetAll of the item's interface is remembered, so that its reply is
// amended, unless it wants no reply (none would come to forget it by).
GDBusMessage* route_item_call(GDBusConnection* bus, GDBusMessage* message, Shared& shared) {
  const char* property = nullptr;
  if (is_item_call(message, shared, "Get") && names_item(message, &property) &&
      g_strcmp0(property, "ToolTip") == 0) {
    answer_tooltip(bus, message, shared);
    g_object_unref(message);
    return nullptr;
  }
  const bool wants_reply =
      (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0;
  if (wants_reply && is_item_call(message, shared, "GetAll") && names_item(message, nullptr) &&
      g_dbus_message_get_sender(message) != nullptr) {
    std::lock_guard lock(shared.lock);
    shared.asks.push_back({g_dbus_message_get_sender(message), g_dbus_message_get_serial(message)});
  }
  return message;
}

}  // namespace

struct TrayItemProperties {
  GObjectPtr<GDBusConnection> bus;
  guint route_id = 0;
  const std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

extern "C" {

// Builds a new floating dictionary and leaves the input untouched. From Title "a", an empty
// XAyatanaLabel and an old ToolTip, it makes Title "a" and the new ToolTip.
GVariant* tray_item_properties_amend(GVariant* properties, const char* icon, const char* title) {
  GVariantBuilder amended;
  g_variant_builder_init(&amended, G_VARIANT_TYPE("a{sv}"));
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const char* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    // The iterator gives a new reference for each value; holding it here releases it on the
    // `continue` path too.
    const GVariantPtr owned(value);
    // An existing ToolTip is skipped because one is added after the loop, and a key must not
    // appear twice.
    if (is_empty_label(name, value) || g_strcmp0(name, "ToolTip") == 0) continue;
    g_variant_builder_add(&amended, "{sv}", name, value);
  }
  g_variant_builder_add(&amended, "{sv}", "ToolTip", tooltip_value(icon, title));
  return g_variant_builder_end(&amended);
}

TrayItemProperties* tray_item_properties_new(GDBusConnection* bus, const char* item_path) {
  return velmora::at_c_edge("item properties", static_cast<TrayItemProperties*>(nullptr), [&] {
    auto item = std::make_unique<TrayItemProperties>();
    // Set before the route exists; read-only afterwards.
    item->shared->path = item_path;
    item->bus = GObjectPtr<GDBusConnection>(static_cast<GDBusConnection*>(g_object_ref(bus)));
    const std::shared_ptr<Shared> shared = item->shared;
    item->route_id =
        velmora::add_bus_route(bus, {item_path,
                                     [shared](GDBusConnection* on, GDBusMessage* message) {
                                       return route_item_call(on, message, *shared);
                                     },
                                     [shared](GDBusConnection*, GDBusMessage* message) {
                                       return amend_reply(message, *shared);
                                     }});
    return item.release();
  });
}

void tray_item_properties_free(TrayItemProperties* item) {
  if (item == nullptr) return;
  velmora::remove_bus_route(item->bus.get(), item->route_id);
  delete item;
}

void tray_item_properties_set_tooltip(TrayItemProperties* item, const char* icon,
                                      const char* title) {
  if (item == nullptr) return;
  velmora::at_c_edge("item properties: tooltip", [&] {
    {
      std::lock_guard lock(item->shared->lock);
      const std::string new_icon = icon != nullptr ? icon : "";
      const std::string new_title = title != nullptr ? title : "";
      if (item->shared->icon == new_icon && item->shared->title == new_title) return;
      item->shared->icon = new_icon;
      item->shared->title = new_title;
    }
    g_dbus_connection_emit_signal(item->bus.get(), nullptr, item->shared->path.c_str(),
                                  kItemInterface, "NewToolTip", nullptr, nullptr);
  });
}

size_t tray_item_properties_waiting(TrayItemProperties* item) {
  std::lock_guard lock(item->shared->lock);
  return item->shared->asks.size();
}

}  // extern "C"
