// Submenus exported when a panel opens them, over the session bus as a
// panel reads them: the top level is items from the start, a submenu only
// once a panel asks it AboutToShow (or acts on a row below it); the whole
// layout, and any part of it, still holds every row with the IDs its items
// get; a change to an open submenu is signalled and read; a closed one is
// released. The GTK menu shown while no panel hosts the indicator builds a
// submenu as it is shown.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/glib_ptr.h"
#include "dbusmenu_panel.h"
#include "gui/tray/layout_cache.h"
#include "gui/tray/native_dbusmenu.h"
#include "gui/tray/native_gtk_menu.h"
#include "gui_support.h"

namespace velmora {
namespace {

using testing::LayoutCall;
using testing::MenuPanel;
using testing::printed;

// Row arrays in the native layout, kept alive by the test.
class Rows {
 public:
  CTrayMenu row(const std::string& text, void (*cb)(CTrayMenu*) = nullptr,
                void* context = nullptr) {
    CTrayMenu r{};
    r.text = texts_.emplace_back(text).c_str();
    r.cb = cb;
    r.context = context;
    return r;
  }
  CTrayMenu check(const std::string& text, bool checked) {
    CTrayMenu r = row(text);
    r.reserved = TRAY_ROW_CHECKMARK;
    r.checked = checked ? 1 : 0;
    return r;
  }
  CTrayMenu separator() { return row("-"); }
  CTrayMenu submenu(const std::string& text, std::vector<CTrayMenu> children) {
    CTrayMenu r = row(text);
    r.submenu = array(std::move(children));
    return r;
  }
  CTrayMenu* array(std::vector<CTrayMenu> rows) {
    rows.push_back(CTrayMenu{});
    return arrays_.emplace_back(std::move(rows)).data();
  }

 private:
  std::deque<std::string> texts_;
  std::deque<std::vector<CTrayMenu>> arrays_;
};

void count_click(CTrayMenu* row) {
  ++*static_cast<int*>(row->context);
}

// A node of two networks, the first with a routes submenu below it; `tag`
// changes what the update tests change.
CTrayMenu* node(Rows& rows, int* clicks, const std::string& first_id = "ID 1",
                int extra_routes = 0) {
  std::vector<CTrayMenu> routes = {rows.row("r-1-1"), rows.row("r-1-2")};
  for (int i = 0; i < extra_routes; ++i) routes.push_back(rows.row("r-1-x" + std::to_string(i)));
  return rows.array(
      {rows.row("status"), rows.separator(),
       rows.submenu("net-1", {rows.row(first_id), rows.check("allow", true), rows.separator(),
                              rows.submenu("routes-1", std::move(routes))}),
       rows.submenu("net-2", {rows.row("ID 2"), rows.row("r-2-1", count_click, clicks)}),
       rows.row("Quit")});
}

// A layout "(ia{sv}av)" as text without IDs, properties sorted by name.
std::string shape(GVariant* layout) {
  const GVariantPtr properties(g_variant_get_child_value(layout, 1));
  std::vector<std::string> named;
  GVariantIter iter;
  g_variant_iter_init(&iter, properties.get());
  const char* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    const GVariantPtr owned(value);
    named.push_back(std::string(name) + "=" + printed(value));
  }
  std::sort(named.begin(), named.end());
  std::string text = "{";
  for (const auto& n : named) text += n + ";";
  const GVariantPtr children(g_variant_get_child_value(layout, 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    const GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    const GVariantPtr child(g_variant_get_variant(boxed.get()));
    text += shape(child.get());
  }
  return text + "}";
}

// Each row's ID in a layout, by its label.
void collect_ids(GVariant* layout, std::map<std::string, gint32>& ids) {
  gint32 id = 0;
  g_variant_get_child(layout, 0, "i", &id);
  const GVariantPtr properties(g_variant_get_child_value(layout, 1));
  const char* label = nullptr;
  if (g_variant_lookup(properties.get(), "label", "&s", &label)) ids[label] = id;
  const GVariantPtr children(g_variant_get_child_value(layout, 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    const GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    const GVariantPtr child(g_variant_get_variant(boxed.get()));
    collect_ids(child.get(), ids);
  }
}

// What a tree built whole shows for `rows`, as shape() writes it.
std::string whole_shape(CTrayMenu* rows) {
  const GObjectPtr<DbusmenuMenuitem> root(tray_dbusmenu_new(rows, nullptr, nullptr));
  std::string text = "{children-display='submenu';";
  for (GList* c = dbusmenu_menuitem_get_children(root.get()); c != nullptr; c = c->next) {
    const GVariantPtr layout(g_variant_ref_sink(tray_dbusmenu_layout(DBUSMENU_MENUITEM(c->data))));
    text += shape(layout.get());
  }
  return text + "}";
}

// The tree built on demand, exported by a dbusmenu server with the layout
// cache beside it, wired as the native tray wires them.
class OnDemandTree {
 public:
  explicit OnDemandTree(CTrayMenu* rows, guint release_ms = 100)
      : path_("/io/velmora/test/OnDemand" + std::to_string(++count_)),
        bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
        server_(dbusmenu_server_new(path_.c_str())),
        root_(tray_dbusmenu_new_on_demand(rows, &OnDemandTree::changed, this, release_ms)) {
    dbusmenu_server_set_root(server_.get(), root_.get());
    cache_ = tray_layout_cache_new(root_.get(), server_.get());
    tray_layout_cache_on_opening(
        cache_,
        [](int id, void* self) {
          tray_dbusmenu_open(static_cast<OnDemandTree*>(self)->root(), id);
        },
        this);
    tray_dbusmenu_on_built(
        root(),
        [](DbusmenuMenuitem* item, void* self) {
          tray_layout_cache_built(static_cast<OnDemandTree*>(self)->cache_, item);
        },
        this);
    tray_layout_cache_serve(cache_, bus_.get(), path_.c_str(), nullptr, nullptr);
    tray_layout_cache_publish(cache_);
    testing::pump_until([this] {
      const GVariantPtr answer(tray_layout_cache_answer(cache_));
      return answer != nullptr;
    });
    testing::pump_until([this] { return panel.exported(name(), path()); });
  }
  ~OnDemandTree() { tray_layout_cache_free(cache_); }
  OnDemandTree(const OnDemandTree&) = delete;
  OnDemandTree& operator=(const OnDemandTree&) = delete;

  DbusmenuMenuitem* root() const { return root_.get(); }
  DbusmenuMenuitem* top(std::size_t index) const {
    return DBUSMENU_MENUITEM(g_list_nth_data(dbusmenu_menuitem_get_children(root()), index));
  }
  const char* name() const { return g_dbus_connection_get_unique_name(bus_.get()); }
  const char* path() const { return path_.c_str(); }

  void update(CTrayMenu* rows) {
    tray_dbusmenu_update(root(), rows, &OnDemandTree::changed, this);
    tray_layout_cache_publish(cache_);
  }

  // GetLayout as a panel asks it; the layout part.
  GVariantPtr layout(int parent, int depth = -1) {
    LayoutCall call;
    panel.call_pumping(name(), path(), parent, depth, call);
    EXPECT_NE(call.reply, nullptr) << call.failure();
    if (!call.reply) return nullptr;
    return GVariantPtr(g_variant_get_child_value(call.reply.get(), 1));
  }
  std::map<std::string, gint32> ids() {
    std::map<std::string, gint32> found;
    const GVariantPtr whole = layout(0);
    if (whole) collect_ids(whole.get(), found);
    return found;
  }
  GVariantPtr call(const char* method, GVariant* arguments) {
    return panel.call_menu(name(), path(), method, arguments);
  }
  GVariantPtr event(gint32 id, const char* event) {
    return call("Event", g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
  }

  MenuPanel panel;

 private:
  static void changed(DbusmenuMenuitem* item, void* self) {
    auto* tree = static_cast<OnDemandTree*>(self);
    tray_layout_cache_forget(tree->cache_, item);
    tray_layout_cache_publish(tree->cache_);
  }

  static inline int count_ = 0;
  std::string path_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  TrayLayoutCache* cache_ = nullptr;
};

constexpr std::size_t kNet1 = 2, kNet2 = 3;

// Signals a panel hears, on its own connection.
struct Heard {
  std::vector<std::string> properties_updated;  // printed parameters
  int layouts_updated = 0;
};

guint listen(OnDemandTree& tree, Heard& heard) {
  return g_dbus_connection_signal_subscribe(
      tree.panel.connection(), tree.name(), testing::kDbusmenuInterface, nullptr, tree.path(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char* signal,
         GVariant* parameters, gpointer data) {
        auto* h = static_cast<Heard*>(data);
        if (g_strcmp0(signal, "ItemsPropertiesUpdated") == 0) {
          h->properties_updated.push_back(printed(parameters));
        } else if (g_strcmp0(signal, "LayoutUpdated") == 0) {
          ++h->layouts_updated;
        }
      },
      &heard, nullptr);
}

TEST(SubmenuOnDemand, IsBuiltWhenOpenedAndEveryRowIsAnsweredBefore) {
  Rows rows;
  int clicks = 0;
  CTrayMenu* menu = node(rows, &clicks);
  OnDemandTree tree(menu);
  EXPECT_FALSE(tray_dbusmenu_built(tree.top(kNet1)));
  EXPECT_FALSE(tray_dbusmenu_built(tree.top(kNet2)));
  EXPECT_EQ(dbusmenu_menuitem_get_children(tree.top(kNet1)), nullptr);

  // The whole layout, as GNOME's extension fetches it, holds every row;
  // so does a part of it, still without building anything.
  const GVariantPtr whole = tree.layout(0);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(shape(whole.get()), whole_shape(menu));
  const auto ids = tree.ids();
  const GVariantPtr part = tree.layout(ids.at("net-1"));
  ASSERT_NE(part, nullptr);
  const GVariantPtr one_level = tree.layout(ids.at("net-1"), 1);
  ASSERT_NE(one_level, nullptr);
  EXPECT_NE(shape(part.get()).find("r-1-2"), std::string::npos) << shape(part.get());
  EXPECT_EQ(shape(one_level.get()).find("r-1-2"), std::string::npos) << shape(one_level.get());
  EXPECT_NE(shape(one_level.get()).find("routes-1"), std::string::npos);
  // Asked for some properties by name, every row still comes.
  const GVariantPtr labels = tree.panel.call_menu(
      tree.name(), tree.path(), "GetLayout",
      g_variant_new("(ii^as)", 0, -1, std::vector<const char*>{"label", nullptr}.data()));
  ASSERT_NE(labels, nullptr);
  EXPECT_NE(printed(labels.get()).find("'r-2-1'"), std::string::npos) << printed(labels.get());
  EXPECT_EQ(printed(labels.get()).find("toggle-state"), std::string::npos);
  EXPECT_FALSE(tray_dbusmenu_built(tree.top(kNet1)));

  // AboutToShow builds that submenu alone, with the IDs already answered;
  // nothing a panel sees changed, so no LayoutUpdated is signalled (Plasma
  // asks, then reads the rows).
  Heard heard;
  const guint subscription = listen(tree, heard);
  ASSERT_NE(tree.call("AboutToShow", g_variant_new("(i)", ids.at("net-1"))), nullptr);
  EXPECT_TRUE(tray_dbusmenu_built(tree.top(kNet1)));
  ASSERT_NE(tree.layout(ids.at("net-1")), nullptr);
  testing::pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(heard.layouts_updated, 0);
  g_dbus_connection_signal_unsubscribe(tree.panel.connection(), subscription);
  EXPECT_FALSE(tray_dbusmenu_built(tree.top(kNet2)));
  EXPECT_NE(dbusmenu_menuitem_find_id(tree.root(), ids.at("r-1-2")), nullptr);
  EXPECT_EQ(tree.ids(), ids);
  const GVariantPtr after = tree.layout(0);
  EXPECT_EQ(shape(after.get()), whole_shape(menu));

  // A click on a row of a submenu not built yet reaches its row.
  ASSERT_NE(tree.event(ids.at("r-2-1"), "clicked"), nullptr);
  EXPECT_TRUE(testing::pump_until([&] { return clicks == 1; }));
  EXPECT_TRUE(tray_dbusmenu_built(tree.top(kNet2)));
  EXPECT_EQ(tree.ids(), ids);
}

TEST(SubmenuOnDemand, AChangeToAnOpenSubmenuIsSignalledAndRead) {
  Rows rows;
  int clicks = 0;
  OnDemandTree tree(node(rows, &clicks));
  const auto ids = tree.ids();
  ASSERT_NE(tree.call("AboutToShow", g_variant_new("(i)", ids.at("net-1"))), nullptr);
  // The layout read once, as a panel does after opening it: its items are
  // then known to have been sent, and their changes are signalled.
  ASSERT_NE(tree.layout(ids.at("net-1")), nullptr);

  Heard heard;
  const guint subscription = listen(tree, heard);

  // A row renamed and a row added in the open submenu; one renamed in the
  // closed one.
  Rows changed;
  CTrayMenu* menu = node(changed, &clicks, "ID one", 1);
  menu[3].submenu[0].text = "ID two";
  tree.update(menu);
  EXPECT_TRUE(testing::pump_until([&] {
    return std::any_of(heard.properties_updated.begin(), heard.properties_updated.end(),
                       [&](const std::string& p) {
                         return p.find("(" + std::to_string(ids.at("ID 1")) +
                                       ", {'label': <'ID one'>") != std::string::npos;
                       });
  })) << ::testing::PrintToString(heard.properties_updated);
  EXPECT_TRUE(testing::pump_until([&] { return heard.layouts_updated > 0; }));

  auto now = tree.ids();
  EXPECT_EQ(now.at("ID one"), ids.at("ID 1"));
  EXPECT_EQ(now.at("r-1-2"), ids.at("r-1-2"));
  EXPECT_EQ(now.at("net-1"), ids.at("net-1"));
  EXPECT_TRUE(now.contains("r-1-x0"));
  EXPECT_TRUE(now.contains("ID two"));
  const GVariantPtr whole = tree.layout(0);
  EXPECT_EQ(shape(whole.get()), whole_shape(menu));

  // A change below the closed submenu alone: still not built, but a panel
  // that holds the whole tree hears of it and reads it.
  heard.layouts_updated = 0;
  Rows closed_change;
  CTrayMenu* later = node(closed_change, &clicks, "ID one", 1);
  later[3].submenu[0].text = "ID three";
  tree.update(later);
  EXPECT_TRUE(testing::pump_until([&] { return heard.layouts_updated > 0; }));
  EXPECT_FALSE(tray_dbusmenu_built(tree.top(kNet2)));
  EXPECT_EQ(shape(tree.layout(0).get()), whole_shape(later));
  g_dbus_connection_signal_unsubscribe(tree.panel.connection(), subscription);
}

TEST(SubmenuOnDemand, AClosedSubmenuIsReleasedAndStillAnswered) {
  Rows rows;
  int clicks = 0;
  CTrayMenu* menu = node(rows, &clicks);
  OnDemandTree tree(menu, 100);
  const auto ids = tree.ids();

  // Closed: released a moment later.
  ASSERT_NE(tree.event(ids.at("net-1"), "opened"), nullptr);
  EXPECT_TRUE(tray_dbusmenu_built(tree.top(kNet1)));
  ASSERT_NE(tree.event(ids.at("net-1"), "closed"), nullptr);
  EXPECT_TRUE(tray_dbusmenu_built(tree.top(kNet1)));
  EXPECT_TRUE(testing::pump_until([&] { return !tray_dbusmenu_built(tree.top(kNet1)); }));
  EXPECT_EQ(dbusmenu_menuitem_get_children(tree.top(kNet1)), nullptr);
  EXPECT_EQ(shape(tree.layout(0).get()), whole_shape(menu));
  EXPECT_EQ(tree.ids(), ids);

  // Closed, then a change: released by it at once.
  ASSERT_NE(tree.call("AboutToShow", g_variant_new("(i)", ids.at("net-2"))), nullptr);
  ASSERT_NE(tree.event(ids.at("net-2"), "closed"), nullptr);
  Rows changed;
  CTrayMenu* renamed = node(changed, &clicks, "ID one");
  tree.update(renamed);
  EXPECT_FALSE(tray_dbusmenu_built(tree.top(kNet2)));
  EXPECT_EQ(shape(tree.layout(0).get()), whole_shape(renamed));
}

// The GTK menu without a panel: a submenu's items are made as it is shown.
TEST(SubmenuOnDemand, TheGtkMenusSubmenuIsBuiltOnShow) {
  Rows rows;
  int clicks = 0;
  CTrayMenu* menu = node(rows, &clicks);
  GtkMenu* shown = tray_menu_new_on_demand(menu);
  g_object_ref_sink(shown);
  GList* items = gtk_container_get_children(GTK_CONTAINER(shown));
  GtkWidget* net_1 = GTK_WIDGET(g_list_nth_data(items, kNet1));
  g_list_free(items);
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(net_1));
  ASSERT_NE(submenu, nullptr);
  GList* before = gtk_container_get_children(GTK_CONTAINER(submenu));
  EXPECT_EQ(before, nullptr);
  g_list_free(before);

  gtk_widget_show(submenu);
  GList* after = gtk_container_get_children(GTK_CONTAINER(submenu));
  EXPECT_EQ(g_list_length(after), 4u);
  if (after != nullptr) {
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(after->data)), "ID 1");
    GtkWidget* routes = GTK_WIDGET(g_list_nth_data(after, 3));
    GtkWidget* routes_menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(routes));
    ASSERT_NE(routes_menu, nullptr);
    GList* route_items = gtk_container_get_children(GTK_CONTAINER(routes_menu));
    EXPECT_EQ(g_list_length(route_items), 2u);
    g_list_free(route_items);
  }
  g_list_free(after);

  // Shown, it follows the rows; hidden, the next change releases it.
  Rows changed;
  tray_menu_update(shown, node(changed, &clicks, "ID one"));
  GList* renamed = gtk_container_get_children(GTK_CONTAINER(submenu));
  ASSERT_NE(renamed, nullptr);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(renamed->data)), "ID one");
  g_list_free(renamed);
  gtk_widget_hide(submenu);
  Rows again;
  tray_menu_update(shown, node(again, &clicks));
  GList* released = gtk_container_get_children(GTK_CONTAINER(submenu));
  EXPECT_EQ(released, nullptr);
  g_list_free(released);

  gtk_widget_destroy(GTK_WIDGET(shown));
  g_object_unref(shown);
}

}  // namespace
}  // namespace velmora
