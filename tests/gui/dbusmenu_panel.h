// A panel's side of the exported menu in the GUI tests: GetLayout calls on a
// connection of its own to the session bus, and the answers as text.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "core/base/glib_ptr.h"
#include "gui_support.h"

namespace velmora::testing {

inline constexpr const char* kDbusmenuInterface = "com.canonical.dbusmenu";
// Generous: a loaded machine may take seconds to schedule the server.
inline constexpr int kCallTimeoutMs = 30000;

inline std::string printed(GVariant* value) {
  const GCharPtr text(g_variant_print(value, FALSE));
  return text.get();
}

struct LayoutCall {
  GVariantPtr reply;
  GErrorPtr error;
  bool done = false;
  std::string failure() const {
    if (error) return error->message;
    return done ? "no reply" : "no answer yet";
  }
  guint32 revision() const {
    guint32 revision = 0;
    g_variant_get_child(reply.get(), 0, "u", &revision);
    return revision;
  }
  // The layout part, "(ia{sv}av)", as text.
  std::string layout() const {
    const GVariantPtr layout(g_variant_get_child_value(reply.get(), 1));
    return printed(layout.get());
  }
};

class MenuPanel {
 public:
  MenuPanel()
      : connection_(g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr)) {}

  // Waits for the answer without running the caller's main loop: only
  // GDBus's own thread in the exporting process can give it.
  void call_blocking(const char* name, const char* path, int parent, int depth, LayoutCall& call) {
    GError* error = nullptr;
    call.reply.reset(g_dbus_connection_call_sync(
        connection_.get(), name, path, kDbusmenuInterface, "GetLayout", arguments(parent, depth),
        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    call.error.reset(error);
    call.done = true;
  }

  // Asks, then runs the main loop until the answer is in.
  void call_pumping(const char* name, const char* path, int parent, int depth, LayoutCall& call) {
    pumped(name, path, kDbusmenuInterface, "GetLayout", arguments(parent, depth),
           G_VARIANT_TYPE("(u(ia{sv}av))"), call);
  }

  // Any call of the menu's interface, the main loop running until it is
  // answered; the reply or null.
  GVariantPtr call_menu(const char* name, const char* path, const char* method,
                        GVariant* arguments) {
    LayoutCall call;
    pumped(name, path, kDbusmenuInterface, method, arguments, nullptr, call);
    return std::move(call.reply);
  }

  GDBusConnection* connection() const { return connection_.get(); }

  // Whether `name` exports the menu at `path` yet: a dbusmenu server does so
  // only once its own asynchronous look-up of the bus has ended, which on a
  // busy machine may come well after its tree is built. Asks for a property,
  // which no layout cache answers or counts.
  bool exported(const char* name, const char* path) {
    LayoutCall call;
    pumped(name, path, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", kDbusmenuInterface, "Version"), G_VARIANT_TYPE("(v)"), call);
    return call.reply != nullptr;
  }

 private:
  void pumped(const char* name, const char* path, const char* interface, const char* method,
              GVariant* arguments, const GVariantType* reply_type, LayoutCall& call) {
    g_dbus_connection_call(
        connection_.get(), name, path, interface, method, arguments, reply_type,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<LayoutCall*>(data);
          GError* error = nullptr;
          c->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          c->error.reset(error);
          c->done = true;
        },
        &call);
    // The call ends itself (an answer, an error or its time-out), so this
    // waits for that rather than giving up first on a busy machine.
    pump_until([&] { return call.done; }, std::chrono::milliseconds(2 * kCallTimeoutMs));
  }

  static GVariant* arguments(int parent, int depth) {
    return g_variant_new("(ii@as)", parent, depth, g_variant_new_strv(nullptr, 0));
  }

  GObjectPtr<GDBusConnection> connection_;
};

}  // namespace velmora::testing
