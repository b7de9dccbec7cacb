// What a panel reads of the real indicator's item over the session bus: its
// properties with the tooltip added and no empty label (from which a host
// would draw a label instead of the icon), the tooltip on its own, and
// NewToolTip when it changes.
#include "gui/tray/item_properties.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "core/base/glib_ptr.h"
#include "gui_support.h"

namespace velmora {
namespace {

// Checks the tray item's properties twice: first as a plain dictionary passed through
// tray_item_properties_amend, then as a panel reads them over the session bus. In the second test
// the indicator and the tooltip share one object path, while Host asks from a connection of its
// own. Both ends run on one thread, so each Host call keeps the main loop turning until its reply
// arrives. The last part of this path is the indicator's id, item-properties-test, with
// underscores for its dashes; were they to differ, the calls would find no item.
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/item_properties_test";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// One property given an empty value, and whether it must survive the amendment.
struct Property {
  const char* name;
  bool kept;
};

TEST(ItemProperties, AmendingDropsOnlyEmptyLabelsAndAddsTheTooltip) {
  const Property cases[] = {{"XAyatanaLabel", false},
                            {"XAyatanaLabelGuide", false},
                            {"Title", true},
                            {"IconName", true},
                            {"XAyatanaOrderingIndex", true}};
  GVariantBuilder empty;
  g_variant_builder_init(&empty, G_VARIANT_TYPE("a{sv}"));
  for (const Property& c : cases) {
    // Compared as std::string, since two char pointers would compare by address. The index is a
    // number, so its empty value is 0.
    if (c.name == std::string("XAyatanaOrderingIndex")) {
      g_variant_builder_add(&empty, "{sv}", c.name, g_variant_new_uint32(0));
    } else {
      // Title and IconName are as empty as the labels, yet must stay: the rule goes by name as
      // well as by value.
      g_variant_builder_add(&empty, "{sv}", c.name, g_variant_new_string(""));
    }
  }
  // An older ToolTip of another type; the lookup below must find the new tuple and not this
  // string.
  g_variant_builder_add(&empty, "{sv}", "ToolTip", g_variant_new_string("stale"));
  // g_variant_builder_end returns a floating reference; sinking it gives the smart pointer a
  // reference of its own to release.
  const GVariantPtr properties(g_variant_ref_sink(g_variant_builder_end(&empty)));
  const GVariantPtr amended(
      g_variant_ref_sink(tray_item_properties_amend(properties.get(), "/tmp/icon.png", "Up")));
  GVariantDict dict;
  g_variant_dict_init(&dict, amended.get());
  for (const Property& c : cases)
    EXPECT_EQ(g_variant_dict_contains(&dict, c.name), c.kept) << c.name;
  // No expected type is given, so a ToolTip of the wrong type shows up in the printed text instead
  // of looking absent.
  const GVariantPtr tooltip(g_variant_dict_lookup_value(&dict, "ToolTip", nullptr));
  ASSERT_NE(tooltip, nullptr);
  // TRUE prints type annotations. The empty pixmap array needs one, @a(iiay), because it has no
  // element to tell its type.
  GCharPtr shown(g_variant_print(tooltip.get(), TRUE));
  EXPECT_STREQ(shown.get(), "('/tmp/icon.png', @a(iiay) [], 'Up', '')");
  g_variant_dict_clear(&dict);

  // A label that is set stays: it is what the host is meant to draw.
  GVariantBuilder labelled;
  g_variant_builder_init(&labelled, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&labelled, "{sv}", "XAyatanaLabel", g_variant_new_string("3"));
  const GVariantPtr with_label(g_variant_ref_sink(g_variant_builder_end(&labelled)));
  const GVariantPtr kept(g_variant_ref_sink(tray_item_properties_amend(with_label.get(), "", "")));
  g_variant_dict_init(&dict, kept.get());
  EXPECT_TRUE(g_variant_dict_contains(&dict, "XAyatanaLabel"));
  g_variant_dict_clear(&dict);
}

// A panel of its own on the session bus: its own connection, as a host has.
class Host {
 public:
  // g_bus_get_sync would hand out the connection the process already shares, so the address is
  // looked up and a separate connection opened.
  Host() {
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    // The null sender matches any sender; path, interface and signal name do the filtering. The
    // callback runs from the main loop, so the count grows only while that is pumped.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_.get(), nullptr, kItemInterface, "NewToolTip", kItemPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           gpointer count) { ++*static_cast<int*>(count); },
        &new_tooltips_, nullptr);
  }
  // Unsubscribing comes first, because the callback writes to new_tooltips_ through a raw pointer.
  ~Host() { g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_); }

  // The reply to a Properties call on the item, the main loop running.
  GVariantPtr call(const char* item, const char* method, GVariant* arguments) {
    // Both locals are filled in by the completion callback, through the pointers in state.
    GVariantPtr reply;
    bool done = false;
    struct Call {
      GVariantPtr* reply;
      bool* done;
    } state{&reply, &done};
    // The call is asynchronous because the item answers from this same main loop; a blocking call
    // would stop the side that has to reply.
    g_dbus_connection_call(
        connection_.get(), item, kItemPath, "org.freedesktop.DBus.Properties", method, arguments,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Call*>(data);
          // A failed call yields null here, so the caller sees an empty reply. That is why the
          // wait below watches done and not the reply.
          c->reply->reset(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          *c->done = true;
        },
        &state);
    testing::pump_until([&] { return done; });
    return reply;
  }

  // A Properties call on the item that asks for no reply.
  void send_unanswered(const char* item, const char* method, GVariant* arguments) {
    const GObjectPtr<GDBusMessage> message(
        g_dbus_message_new_method_call(item, kItemPath, "org.freedesktop.DBus.Properties", method));
    g_dbus_message_set_body(message.get(), arguments);
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(connection_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                   nullptr, nullptr);
  }

  int new_tooltips() const { return new_tooltips_; }

 private:
  GObjectPtr<GDBusConnection> connection_;
  guint subscription_ = 0;
  int new_tooltips_ = 0;
};

TEST(ItemProperties, APanelReadsTheTooltipAndNoEmptyLabelFromTheRealIndicator) {
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_NE(bus, nullptr);
  const GObjectPtr<AppIndicator> indicator(app_indicator_new(
      "item-properties-test", "/tmp/icon.png", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  app_indicator_set_title(indicator.get(), "Velmora: online");
  // Given a menu, the indicator exports its item.
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator.get(), GTK_MENU(gtk_menu_new()));
  TrayItemProperties* item = tray_item_properties_new(bus.get(), kItemPath);
  tray_item_properties_set_tooltip(item, "/tmp/icon.png", "Velmora: online");
  const char* name = g_dbus_connection_get_unique_name(bus.get());

  Host host;
  GVariantPtr all;
  ASSERT_TRUE(testing::pump_until([&] {
    all = host.call(name, "GetAll", g_variant_new("(s)", kItemInterface));
    return all != nullptr;
  }));
  const GVariantPtr properties(g_variant_get_child_value(all.get(), 0));
  GVariantDict dict;
  g_variant_dict_init(&dict, properties.get());
  EXPECT_FALSE(g_variant_dict_contains(&dict, "XAyatanaLabel"));
  EXPECT_FALSE(g_variant_dict_contains(&dict, "XAyatanaLabelGuide"));
  const char* title = nullptr;
  ASSERT_TRUE(g_variant_dict_lookup(&dict, "Title", "&s", &title));
  EXPECT_STREQ(title, "Velmora: online");
  const char* tooltip_title = nullptr;
  ASSERT_TRUE(g_variant_dict_lookup(&dict, "ToolTip", "(&sa(iiay)&s&s)", nullptr, nullptr,
                                    &tooltip_title, nullptr));
  EXPECT_STREQ(tooltip_title, "Velmora: online");
  g_variant_dict_clear(&dict);

  // A change is announced, and Get answers with it.
  tray_item_properties_set_tooltip(item, "/tmp/icon.png", "Velmora: offline");
  EXPECT_TRUE(testing::pump_until([&] { return host.new_tooltips() == 1; }));
  const GVariantPtr got = host.call(name, "Get", g_variant_new("(ss)", kItemInterface, "ToolTip"));
  ASSERT_NE(got, nullptr);
  const GVariantPtr boxed(g_variant_get_child_value(got.get(), 0));
  const GVariantPtr tooltip(g_variant_get_variant(boxed.get()));
  GCharPtr shown(g_variant_print(tooltip.get(), FALSE));
  EXPECT_STREQ(shown.get(), "('/tmp/icon.png', [], 'Velmora: offline', '')");
  // The same tooltip again is no change.
  tray_item_properties_set_tooltip(item, "/tmp/icon.png", "Velmora: offline");
  testing::pump_events();
  EXPECT_EQ(host.new_tooltips(), 1);

  // The library's own answers are untouched otherwise.
  const GVariantPtr id = host.call(name, "Get", g_variant_new("(ss)", kItemInterface, "Id"));
  ASSERT_NE(id, nullptr);
  GCharPtr printed(g_variant_print(id.get(), FALSE));
  EXPECT_STREQ(printed.get(), "(<'item-properties-test'>,)");

  // A GetAll that wants no reply gets none to amend: it is not remembered,
  // so what waits for a reply stays bounded however many come.
  for (int i = 0; i < 50; ++i)
    host.send_unanswered(name, "GetAll", g_variant_new("(s)", kItemInterface));
  ASSERT_NE(host.call(name, "GetAll", g_variant_new("(s)", kItemInterface)), nullptr);
  EXPECT_EQ(tray_item_properties_waiting(item), 0u);
  tray_item_properties_free(item);
}

}  // namespace
}  // namespace velmora
