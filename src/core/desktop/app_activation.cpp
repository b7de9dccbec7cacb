/*
 * Lets a second start hand over to the tray that already runs, through one D-Bus method call. The
 * running side registers an object whose handler pulls a startup id out of the call, answers, then
 * runs the stored callback; the starting side packs its environment's ids into the same dictionary
 * and blocks for that answer. Both derive the object path from the application id with the same
 * function, so they meet without exchanging it.
 */
#include "core/desktop/app_activation.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "core/base/c_edge.h"
#include "core/base/glib_ptr.h"

namespace velmora {
namespace {

constexpr char kApplicationInterface[] = "org.freedesktop.Application";
constexpr int kActivateTimeoutMs = 5000;

// GDBus checks incoming arguments against this signature, so the handler can take child 0 as a
// dictionary unchecked.
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

using OnActivate = std::function<void(const std::string&)>;

// The startup id of a platform-data dictionary: X11's startup notification
// id or Wayland's activation token, whichever was sent.
std::string startup_id_of(GVariant* platform_data) {
  // The activation token wins when both are sent; an empty or non-string value falls through to
  // the next key.
  for (const char* key : {"activation-token", "desktop-startup-id"}) {
    const gchar* value = nullptr;
    if (g_variant_lookup(platform_data, key, "&s", &value) && value != nullptr && *value != '\0') {
      return value;
    }
  }
  return "";
}

void method_called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "Activate") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "Only Activate is offered");
    return;
  }
  GVariantPtr platform_data(g_variant_get_child_value(parameters, 0));
  // Copied out before the answer, which consumes the invocation.
  const std::string startup_id = startup_id_of(platform_data.get());
  // Answered first: the second start waits for the answer and should end
  // while the window comes up.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  at_c_edge("activation", [&] {
    auto& on_activate = *static_cast<OnActivate*>(data);
    if (on_activate) on_activate(startup_id);
  });
}

const GDBusInterfaceVTable kVtable = {method_called, nullptr, nullptr, {}};

}  // namespace

// Dashes are not allowed in object paths: "org.my-app" gives "/org/my_app".
std::string application_object_path(const std::string& app_id) {
  std::string path = "/" + app_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

bool export_activation(GDBusConnection* bus, const std::string& app_id, OnActivate on_activate) {
  if (bus == nullptr) return false;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  if (node == nullptr) return false;
  // The callback lives on the heap because calls arrive after this function returns; the
  // registration frees it when it ends. It also holds its own reference to the interface
  // description, so the node can be released at once.
  const guint id = g_dbus_connection_register_object(
      bus, application_object_path(app_id).c_str(), node->interfaces[0], &kVtable,
      new OnActivate(std::move(on_activate)),
      [](gpointer data) { delete static_cast<OnActivate*>(data); }, nullptr);
  g_dbus_node_info_unref(node);
  return id != 0;
}

bool activate_running(GDBusConnection* bus, const std::string& app_id) {
  if (bus == nullptr) return false;
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  if (startup_id != nullptr && *startup_id != '\0') {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id",
                          g_variant_new_string(startup_id));
  }
  const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && *token != '\0') {
    g_variant_builder_add(&platform_data, "{sv}", "activation-token", g_variant_new_string(token));
  }
  // Without auto-start, a name nobody owns makes the call fail instead of launching a service.
  // Errors and the timeout both give a null reply.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, app_id.c_str(), application_object_path(app_id).c_str(), kApplicationInterface,
      "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivateTimeoutMs, nullptr, nullptr));
  return reply != nullptr;
}

}  // namespace velmora
