// The whole-menu answer a panel gets over the session bus: it comes from
// GDBus's thread while the main loop is busy, equals what the dbusmenu
// server itself answers, carries the server's revision, follows every
// update at once, and is left to the server while suspended.
#include "gui/tray/layout_cache.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <chrono>
#include <string>

#include "gui/tray/native_tray.h"
#include "gui_support.h"

namespace velmora {
namespace {

constexpr const char* kPath = "/io/velmora/test/LayoutCache";
constexpr const char* kInterface = "com.canonical.dbusmenu";
// Generous: a loaded machine may take seconds to schedule the server.
constexpr int kCallTimeoutMs = 30000;

std::string printed(GVariant* value) {
  gchar* text = g_variant_print(value, FALSE);
  std::string result(text);
  g_free(text);
  return result;
}

struct Call {
  GVariant* reply = nullptr;
  GError* error = nullptr;
  bool done = false;
  std::string failure() const {
    if (error != nullptr) return error->message;
    return done ? "no reply" : "no answer yet";
  }
  ~Call() {
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
  }
};

// A panel on its own connection to the session bus.
struct Panel {
  Panel() {
    connection = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~Panel() { g_object_unref(connection); }

  static GVariant* arguments(int parent, int depth) {
    return g_variant_new("(ii@as)", parent, depth, g_variant_new_strv(nullptr, 0));
  }

  // Waits for the answer without running the caller's main loop: only
  // GDBus's own thread in the tray's process can give it.
  void call_blocking(const char* name, int parent, int depth, Call& call) {
    call.reply =
        g_dbus_connection_call_sync(connection, name, kPath, kInterface, "GetLayout",
                                    arguments(parent, depth), G_VARIANT_TYPE("(u(ia{sv}av))"),
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &call.error);
    call.done = true;
  }

  // Asks, then runs the main loop until the answer is in.
  void call_pumping(const char* name, int parent, int depth, Call& call) {
    g_dbus_connection_call(
        connection, name, kPath, kInterface, "GetLayout", arguments(parent, depth),
        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Call*>(data);
          c->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &c->error);
          c->done = true;
        },
        &call);
    // The call ends itself (an answer, an error or its time-out), so this
    // waits for that rather than giving up first on a busy machine.
    testing::pump_until([&] { return call.done; }, std::chrono::milliseconds(2 * kCallTimeoutMs));
  }

  GDBusConnection* connection;
};

guint32 revision_of(GVariant* reply) {
  guint32 revision = 0;
  g_variant_get_child(reply, 0, "u", &revision);
  return revision;
}

std::string layout_of(GVariant* reply) {
  GVariant* layout = g_variant_get_child_value(reply, 1);
  std::string text = printed(layout);
  g_variant_unref(layout);
  return text;
}

bool published(TrayLayoutCache* cache) {
  GVariant* answer = _tray_layout_cache_answer(cache);
  if (answer != nullptr) g_variant_unref(answer);
  return answer != nullptr;
}

TEST(LayoutCache, AnswersTheWholeMenuAsTheServerWouldWithoutTheMainLoop) {
  CTrayMenu routes[] = {{"10.0.0.0/24", nullptr, 0, 0, nullptr, nullptr, nullptr},
                        {nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr}};
  CTrayMenu network[] = {{"allow", nullptr, 0, 1, nullptr, nullptr, nullptr},
                         {"-", "-", 0, 0, nullptr, nullptr, nullptr},
                         {"routes", nullptr, 0, 0, nullptr, nullptr, routes},
                         {nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr}};
  CTrayMenu rows[] = {{"status", nullptr, 1, 0, nullptr, nullptr, nullptr},
                      {"net-1  ", nullptr, 0, 0, nullptr, nullptr, network},
                      {"Quit", nullptr, 0, 0, nullptr, nullptr, nullptr},
                      {nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr}};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  const char* name = g_dbus_connection_get_unique_name(bus);
  DbusmenuServer* server = dbusmenu_server_new(kPath);
  DbusmenuMenuitem* root = _tray_dbusmenu(rows);
  dbusmenu_server_set_root(server, root);
  TrayLayoutCache* cache = _tray_layout_cache_new(root, server);
  _tray_layout_cache_serve(cache, bus, kPath);
  _tray_layout_cache_publish(cache);
  // Nothing goes out before the server has announced its revision.
  EXPECT_FALSE(published(cache));
  ASSERT_TRUE(testing::pump_until([&] { return published(cache); }));

  Panel panel;
  Call whole;
  panel.call_blocking(name, 0, -1, whole);
  ASSERT_NE(whole.reply, nullptr) << whole.failure();
  Call top;  // the server answers this one itself
  panel.call_pumping(name, 0, 0, top);
  ASSERT_NE(top.reply, nullptr) << top.failure();
  EXPECT_EQ(revision_of(whole.reply), revision_of(top.reply));

  // Left to the server: the same answer, byte for byte.
  _tray_layout_cache_suspend(cache, TRUE);
  EXPECT_FALSE(published(cache));
  Call from_server;
  panel.call_pumping(name, 0, -1, from_server);
  ASSERT_NE(from_server.reply, nullptr) << from_server.failure();
  EXPECT_EQ(printed(whole.reply), printed(from_server.reply));
  _tray_layout_cache_suspend(cache, FALSE);
  EXPECT_TRUE(published(cache));

  // An update shows in the very next answer, before the main loop runs again.
  rows[1].text = "renamed  ";
  routes[0].checked = 1;
  _tray_dbusmenu_update(root, rows);
  Call updated;
  panel.call_blocking(name, 0, -1, updated);
  ASSERT_NE(updated.reply, nullptr) << updated.failure();
  GVariant* built = g_variant_ref_sink(dbusmenu_menuitem_build_variant(root, nullptr, -1));
  EXPECT_EQ(layout_of(updated.reply), printed(built));
  EXPECT_NE(layout_of(updated.reply), layout_of(whole.reply));
  g_variant_unref(built);

  _tray_layout_cache_free(cache);
  g_object_unref(server);
  g_object_unref(root);
  g_object_unref(bus);
}

}  // namespace
}  // namespace velmora
