// The whole-menu answer a panel gets over the session bus: it comes from
// GDBus's thread while the main loop is busy, equals what the dbusmenu
// server itself answers, carries the server's revision, follows every
// update at once, and is left to the server while suspended. Every
// GetLayout call the server answers is reported.
#include "gui/tray/layout_cache.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <atomic>

#include "dbusmenu_panel.h"
#include "gui/tray/native_dbusmenu.h"
#include "gui_support.h"

namespace velmora {
namespace {

using testing::LayoutCall;
using testing::MenuPanel;

constexpr const char* kPath = "/io/velmora/test/LayoutCache";

bool published(TrayLayoutCache* cache) {
  const GVariantPtr answer(tray_layout_cache_answer(cache));
  return answer != nullptr;
}

void forget(DbusmenuMenuitem* item, void* cache) {
  tray_layout_cache_forget(static_cast<TrayLayoutCache*>(cache), item);
}

TEST(LayoutCache, AnswersTheWholeMenuAsTheServerWouldWithoutTheMainLoop) {
  CTrayMenu routes[] = {{"10.0.0.0/24", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
                        {nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr}};
  CTrayMenu network[] = {{"allow", nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr},
                         {"-", "-", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
                         {"routes", nullptr, 0, 0, nullptr, nullptr, routes, nullptr, nullptr},
                         {nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr}};
  CTrayMenu rows[] = {{"status", nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
                      {"net-1  ", nullptr, 0, 0, nullptr, nullptr, network, nullptr, nullptr},
                      {"Quit", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
                      {nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr}};
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_NE(bus, nullptr);
  const char* name = g_dbus_connection_get_unique_name(bus.get());
  const GObjectPtr<DbusmenuServer> server(dbusmenu_server_new(kPath));
  const GObjectPtr<DbusmenuMenuitem> root(tray_dbusmenu_new(rows, nullptr, nullptr));
  dbusmenu_server_set_root(server.get(), root.get());
  TrayLayoutCache* cache = tray_layout_cache_new(root.get(), server.get());
  std::atomic<int> passed_on{0};
  tray_layout_cache_serve(
      cache, bus.get(), kPath, [](void* count) { ++*static_cast<std::atomic<int>*>(count); },
      &passed_on);
  tray_layout_cache_publish(cache);
  // Nothing goes out before the server has announced its revision.
  EXPECT_FALSE(published(cache));
  ASSERT_TRUE(testing::pump_until([&] { return published(cache); }));

  MenuPanel panel;
  ASSERT_TRUE(testing::pump_until([&] { return panel.exported(name, kPath); }));
  LayoutCall whole;
  panel.call_blocking(name, kPath, 0, -1, whole);
  ASSERT_NE(whole.reply, nullptr) << whole.failure();
  LayoutCall top;  // the server answers this one itself
  panel.call_pumping(name, kPath, 0, 0, top);
  ASSERT_NE(top.reply, nullptr) << top.failure();
  EXPECT_EQ(whole.revision(), top.revision());
  EXPECT_EQ(passed_on.load(), 2);  // told of each, the cache's answer as the server's

  // Left to the server: the same answer, byte for byte.
  tray_layout_cache_suspend(cache, TRUE);
  EXPECT_FALSE(published(cache));
  LayoutCall from_server;
  panel.call_pumping(name, kPath, 0, -1, from_server);
  ASSERT_NE(from_server.reply, nullptr) << from_server.failure();
  EXPECT_EQ(testing::printed(whole.reply.get()), testing::printed(from_server.reply.get()));
  tray_layout_cache_suspend(cache, FALSE);
  EXPECT_TRUE(published(cache));

  // An update shows in the very next answer, before the main loop runs again.
  rows[1].text = "renamed  ";
  routes[0].checked = 1;
  tray_dbusmenu_update(root.get(), rows, forget, cache);
  tray_layout_cache_publish(cache);
  LayoutCall updated;
  panel.call_blocking(name, kPath, 0, -1, updated);
  ASSERT_NE(updated.reply, nullptr) << updated.failure();
  EXPECT_NE(updated.layout(), whole.layout());
  // ... and it is what the server itself answers for the updated tree.
  tray_layout_cache_suspend(cache, TRUE);
  LayoutCall updated_by_server;
  panel.call_pumping(name, kPath, 0, -1, updated_by_server);
  ASSERT_NE(updated_by_server.reply, nullptr) << updated_by_server.failure();
  EXPECT_EQ(updated.layout(), updated_by_server.layout());
  EXPECT_EQ(passed_on.load(), 5);

  tray_layout_cache_free(cache);
}

}  // namespace
}  // namespace velmora
