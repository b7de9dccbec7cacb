// The menu window: the rows the menu model installs, shown as widgets a
// keyboard and a screen reader reach (a section per submenu, a check button
// per check row, a button per plain row, selectable text per greyed row),
// clicked as the menu is, and brought up to date in place by each update;
// named for screen readers as the menu names its rows, and known to the
// desktop by the application's id. Also whether the watcher's answer says that our item is hosted.
#include "gui/tray/menu_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "core/base/glib_ptr.h"
#include "core/tray/tray_menu_item.h"
#include "gui/toolkit/ui.h"
#include "gui/tray/host_watch.h"
#include "gui/tray/tray.h"
#include "gui_support.h"
#include "test_actions.h"

// Last: Xlib defines macros (None, Status) that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace velmora {
namespace {

using testing::descendants_of_type;
using testing::pump_events;

TrayMenuItem plain(std::string label, TrayAction action = nullptr, bool disabled = false) {
  TrayMenuItem::Item row{std::move(label), std::nullopt, false, disabled};
  if (action) row.action = testing::test_command(std::move(action));
  return {row};
}

TrayMenuItem check(std::string label, bool checked, TrayAction action = nullptr) {
  TrayMenuItem::Item row{std::move(label), std::nullopt, checked, false, true};
  if (action) row.action = testing::test_command(std::move(action));
  return {row};
}

TrayMenuItem information(std::string label) {
  TrayMenuItem::Item row{std::move(label), std::nullopt};
  row.information = true;
  return {row};
}

// The menu of one network, as the composition makes it (in small).
std::vector<TrayMenuItem> network_menu(const std::string& name, bool dns, int* toggles,
                                       int* quits) {
  std::vector<TrayMenuItem> children;
  children.push_back(information("Status:\t OK"));
  children.push_back(check("Allow DNS Configuration", dns, [toggles] { ++*toggles; }));
  std::vector<TrayMenuItem> rows;
  rows.push_back(plain("My Address:  7e3a9c51d2 ", [] {}));
  rows.push_back({TrayMenuItem::Separator{}});
  rows.push_back({TrayMenuItem::Submenu{"8056c2e21c000001\t" + name + "  ", std::move(children),
                                        "8056c2e21c000001 " + name + ", Status: OK"}});
  rows.push_back(plain("Quit Velmora UI ", [quits] { ++*quits; }));
  return rows;
}

struct Installed {
  Tray::Menu menu;
  explicit Installed(std::vector<TrayMenuItem> rows)
      : menu(testing::make_test_menu(std::move(rows))) {}
  CTrayMenu* rows() { return menu.entries->data(); }
};

std::string accessible_name(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name != nullptr ? name : "";
}

std::string accessible_description(GtkWidget* widget) {
  const char* description = atk_object_get_description(gtk_widget_get_accessible(widget));
  return description != nullptr ? description : "";
}

// The window's rows of selectable text.
std::vector<GtkWidget*> texts_of(GtkWidget* root) {
  std::vector<GtkWidget*> texts;
  for (GtkWidget* label : descendants_of_type(root, GTK_TYPE_LABEL)) {
    if (gtk_label_get_selectable(GTK_LABEL(label))) texts.push_back(label);
  }
  return texts;
}

GtkWidget* only(GtkWidget* root, GType type) {
  auto found = descendants_of_type(root, type);
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? nullptr : found.front();
}

TEST(MenuWindow, ShowsTheRowsAsWidgetsActsAsTheMenuAndFollowsUpdatesInPlace) {
  int toggles = 0;
  int quits = 0;
  Installed first(network_menu("office", true, &toggles, &quits));
  tray_menu_window_present(first.rows(), nullptr);
  GtkWindow* window = tray_menu_window();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(gtk_window_get_title(window), "Velmora UI");
  GtkWidget* root = GTK_WIDGET(window);

  // The submenu is a section (opened with the keyboard like any expander),
  // the switch a check button, the status (a detail, no action) selectable
  // text the keyboard reaches. A screen reader hears each without the
  // blanks that line it up, the network with its status.
  GtkWidget* section = only(root, GTK_TYPE_EXPANDER);
  EXPECT_STREQ(gtk_expander_get_label(GTK_EXPANDER(section)), "8056c2e21c000001\toffice  ");
  EXPECT_EQ(accessible_name(section), "8056c2e21c000001 office");
  EXPECT_EQ(accessible_description(section), "8056c2e21c000001 office, Status: OK");
  GtkWidget* dns = only(root, GTK_TYPE_CHECK_BUTTON);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(dns)), "Allow DNS Configuration");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dns)));
  EXPECT_EQ(accessible_name(dns), "Allow DNS Configuration");
  const auto texts = texts_of(root);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(texts[0])), "Status:\t OK");
  EXPECT_EQ(accessible_name(texts[0]), "Status: OK");
  EXPECT_EQ(accessible_description(texts[0]), "");
  EXPECT_TRUE(gtk_widget_get_can_focus(texts[0]));
  EXPECT_TRUE(gtk_widget_get_sensitive(texts[0]));
  EXPECT_EQ(descendants_of_type(root, GTK_TYPE_SEPARATOR).size(), 1u);
  // Plain rows are buttons; the first row has the keyboard focus.
  std::vector<std::string> buttons;
  std::vector<std::string> spoken;
  for (GtkWidget* button : descendants_of_type(root, GTK_TYPE_BUTTON)) {
    if (GTK_IS_TOGGLE_BUTTON(button)) continue;
    buttons.push_back(gtk_button_get_label(GTK_BUTTON(button)));
    spoken.push_back(accessible_name(button));
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"My Address:  7e3a9c51d2 ", "Quit Velmora UI "}));
  EXPECT_EQ(spoken, (std::vector<std::string>{"My Address: 7e3a9c51d2", "Quit Velmora UI"}));
  GtkWidget* focused = gtk_window_get_focus(window);
  ASSERT_TRUE(GTK_IS_BUTTON(focused));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(focused)), "My Address:  7e3a9c51d2 ");

  // A click runs the row's action once, as in the menu.
  gtk_expander_set_expanded(GTK_EXPANDER(section), TRUE);
  gtk_button_clicked(GTK_BUTTON(dns));
  EXPECT_EQ(toggles, 1);

  // An update (a rename, the switch off) changes the same widgets: the
  // section stays open, no action runs, and the new rows' actions are
  // the ones clicks reach.
  int toggles_after = 0;
  Installed second(network_menu("office-2", false, &toggles_after, &quits));
  tray_menu_window_update(second.rows());
  pump_events();
  EXPECT_EQ(only(root, GTK_TYPE_EXPANDER), section);
  EXPECT_TRUE(gtk_expander_get_expanded(GTK_EXPANDER(section)));
  EXPECT_STREQ(gtk_expander_get_label(GTK_EXPANDER(section)), "8056c2e21c000001\toffice-2  ");
  EXPECT_EQ(accessible_name(section), "8056c2e21c000001 office-2");
  EXPECT_EQ(accessible_description(section), "8056c2e21c000001 office-2, Status: OK");
  EXPECT_EQ(only(root, GTK_TYPE_CHECK_BUTTON), dns);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dns)));
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(toggles_after, 0);
  gtk_button_clicked(GTK_BUTTON(dns));
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(toggles_after, 1);

  // A row of another kind in a place replaces the widget; fewer rows
  // remove the rest.
  std::vector<TrayMenuItem> waiting;
  waiting.push_back(plain("Waiting for Velmora system service...", nullptr, true));
  waiting.push_back(plain("Quit Velmora UI ", [&quits] { ++quits; }));
  Installed third(std::move(waiting));
  tray_menu_window_update(third.rows());
  pump_events();
  EXPECT_TRUE(descendants_of_type(root, GTK_TYPE_EXPANDER).empty());
  EXPECT_TRUE(descendants_of_type(root, GTK_TYPE_CHECK_BUTTON).empty());
  // A greyed row stays selectable text, named as it reads.
  const auto greyed = texts_of(root);
  ASSERT_EQ(greyed.size(), 1u);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(greyed[0])), "Waiting for Velmora system service...");
  EXPECT_EQ(accessible_name(greyed[0]), "Waiting for Velmora system service...");

  // Presenting again raises the same window; closing it forgets it.
  tray_menu_window_present(third.rows(), nullptr);
  EXPECT_EQ(tray_menu_window(), window);
  gtk_widget_destroy(GTK_WIDGET(window));
  EXPECT_EQ(tray_menu_window(), nullptr);
  tray_menu_window_update(first.rows());  // nothing open: nothing happens
  EXPECT_EQ(quits, 0);
}

// The window belongs to the desktop entry as the window processes' windows
// do: both parts of WM_CLASS are the application's id.
TEST(MenuWindow, CarriesTheApplicationsIdentity) {
  const char no_icon[] = "not a PNG";
  uiSetApplicationIdentity("velmora-ui", "io.velmora.VelmoraUI", no_icon, sizeof no_icon);
  std::vector<TrayMenuItem> rows;
  rows.push_back(plain("Quit Velmora UI ", [] {}));
  Installed installed(std::move(rows));
  tray_menu_window_present(installed.rows(), nullptr);
  GtkWindow* window = tray_menu_window();
  ASSERT_NE(window, nullptr);
  pump_events();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  ASSERT_TRUE(gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window));
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hint), 0);
  EXPECT_STREQ(hint.res_name, "io.velmora.VelmoraUI");
  EXPECT_STREQ(hint.res_class, "io.velmora.VelmoraUI");
  XFree(hint.res_name);
  XFree(hint.res_class);
  gtk_widget_destroy(GTK_WIDGET(window));
}

TEST(HostWatch, OurItemIsHostedOnlyWhereAHostIsRegisteredAndTheWatcherListsIt) {
  struct Case {
    const char* properties;
    bool hosted;
  };
  const Case cases[] = {
      {"({'IsStatusNotifierHostRegistered': <true>, 'RegisteredStatusNotifierItems': "
       "<[':1.7/StatusNotifierItem', ':1.42/org/ayatana/NotificationItem/tray_id']>},)",
       true},
      // The same name's prefix is another connection.
      {"({'IsStatusNotifierHostRegistered': <true>, 'RegisteredStatusNotifierItems': "
       "<[':1.420/org/ayatana/NotificationItem/tray_id']>},)",
       false},
      {"({'IsStatusNotifierHostRegistered': <true>, 'RegisteredStatusNotifierItems': "
       "<[':1.42']>},)",
       true},
      // A watcher that keeps only the path.
      {"({'IsStatusNotifierHostRegistered': <true>, 'RegisteredStatusNotifierItems': "
       "<['/org/ayatana/NotificationItem/tray_id']>},)",
       true},
      // Listed, but no host draws it.
      {"({'IsStatusNotifierHostRegistered': <false>, 'RegisteredStatusNotifierItems': "
       "<[':1.42/org/ayatana/NotificationItem/tray_id']>},)",
       false},
      {"({'IsStatusNotifierHostRegistered': <true>, 'RegisteredStatusNotifierItems': <@as []>},)",
       false},
      {"(@a{sv} {},)", false},
  };
  for (const Case& c : cases) {
    GVariantPtr properties(g_variant_parse(nullptr, c.properties, nullptr, nullptr, nullptr));
    ASSERT_TRUE(properties) << c.properties;
    EXPECT_EQ(
        tray_watcher_hosts(properties.get(), ":1.42", "/org/ayatana/NotificationItem/tray_id") != 0,
        c.hosted)
        << c.properties;
  }
  EXPECT_EQ(tray_watcher_hosts(nullptr, ":1.42", "/x"), 0);
}

}  // namespace
}  // namespace velmora
