// The tray menu model and the native layer: rows become fixed-layout records
// and a real GTK menu, clicks reach the rows' actions, and everything the
// native side points to lives exactly as long as the installed menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/glib_ptr.h"
#include "core/tray/tray_menu_item.h"
#include "dbusmenu_panel.h"
#include "gui/tray/layout_cache.h"
#include "gui/tray/native_dbusmenu.h"
#include "gui/tray/native_gtk_menu.h"
#include "gui/tray/native_tray.h"
#include "gui/tray/tray.h"
#include "gui_support.h"
#include "test_actions.h"

namespace velmora {
namespace {

TrayMenuItem item(std::string label, TrayAction action = nullptr, bool checked = false,
                  bool disabled = false) {
  TrayMenuItem::Item row{std::move(label), std::nullopt, checked, disabled};
  if (action) row.action = testing::test_command(std::move(action));
  return {row};
}

// A check row, as the option switches are.
TrayMenuItem check(std::string label, bool checked = false, TrayAction action = nullptr) {
  TrayMenuItem::Item row{std::move(label), std::nullopt, checked, false, true};
  if (action) row.action = testing::test_command(std::move(action));
  return {row};
}

TrayMenuItem separator() {
  return {TrayMenuItem::Separator{}};
}

TrayMenuItem submenu(std::string label, std::vector<TrayMenuItem> children) {
  return {TrayMenuItem::Submenu{std::move(label), std::move(children)}};
}

template <class... Rows>
std::vector<TrayMenuItem> rows(Rows... r) {
  std::vector<TrayMenuItem> list;
  (list.push_back(std::move(r)), ...);
  return list;
}

std::vector<GtkWidget*> menu_items(GtkMenu* menu) {
  std::vector<GtkWidget*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l != nullptr; l = l->next) items.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return items;
}

std::string label_of(GtkWidget* item) {
  return gtk_menu_item_get_label(GTK_MENU_ITEM(item));
}

struct OwnedMenu {
  explicit OwnedMenu(GtkMenu* m) : menu(m) { g_object_ref_sink(menu); }
  ~OwnedMenu() {
    gtk_widget_destroy(GTK_WIDGET(menu));
    g_object_unref(menu);
  }
  GtkMenu* menu;
};

TEST(NativeLabel, ShowsANulAsTheReplacementCharacter) {
  struct Case {
    std::string label;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain\tlabel  ", "plain\tlabel  "},
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {std::string("\0", 1), "\xEF\xBF\xBD"},
      {std::string("end\0", 4), "end\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(native_label(c.label), c.shown);
}

TEST(TrayModel, ARowWithANulInItsLabelKeepsItsAction) {
  int runs = 0;
  auto menu = testing::make_test_menu(rows(item(std::string("id\0x", 4), [&] { ++runs; })));
  EXPECT_STREQ(menu.entries->at(0).text, "id\xEF\xBF\xBDx");
  tray_handler_callback(&menu.entries->at(0));
  EXPECT_EQ(runs, 1);
}

TEST(TrayModel, ConvertsEachKindOfRow) {
  int runs = 0;
  auto menu = testing::test_c_structs(
      rows(item(
               "checked", [&] { ++runs; }, true),
           separator(), submenu("empty", {}), submenu("outer", rows(submenu("inner empty", {}))),
           item("greyed", nullptr, false, true), check("unticked switch")));

  // The empty submenu produces no row at all.
  ASSERT_EQ(menu.containers.size(), 5u);
  ASSERT_EQ(menu.entries->size(), 6u);

  const CTrayMenu& checked = menu.entries->at(0);
  EXPECT_STREQ(checked.text, "checked");
  EXPECT_EQ(checked.reserved, nullptr);
  EXPECT_EQ(checked.checked, 1);
  EXPECT_EQ(checked.disabled, 0);
  EXPECT_EQ(checked.cb, &tray_handler_callback);
  EXPECT_NE(checked.context, nullptr);
  EXPECT_EQ(checked.submenu, nullptr);

  const CTrayMenu& sep = menu.entries->at(1);
  EXPECT_STREQ(sep.text, "-");
  EXPECT_STREQ(sep.reserved, "-");
  EXPECT_EQ(sep.context, nullptr);
  EXPECT_EQ(sep.cb, &tray_handler_callback);

  // A submenu whose only child is an empty submenu keeps its row, with an
  // empty child menu (just the terminator). A top-level submenu's rows are
  // packed until asked for, then made once and kept where they are.
  CTrayMenu& outer = menu.entries->at(2);
  EXPECT_STREQ(outer.text, "outer");
  ASSERT_NE(outer.folded, nullptr);
  EXPECT_EQ(outer.submenu, nullptr);
  CTrayMenu* inner = tray_row_children(&outer);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner[0].text, nullptr);
  EXPECT_EQ(outer.submenu, inner);
  EXPECT_EQ(tray_row_children(&outer), inner);

  const CTrayMenu& greyed = menu.entries->at(3);
  EXPECT_EQ(greyed.disabled, 1);
  EXPECT_EQ(greyed.checked, 0);
  EXPECT_EQ(greyed.context, nullptr);
  EXPECT_EQ(greyed.reserved, nullptr);
  EXPECT_EQ(runs, 0);

  // A check row is marked as one, ticked or not.
  const CTrayMenu& unticked = menu.entries->at(4);
  EXPECT_STREQ(unticked.reserved, TRAY_ROW_CHECKMARK);
  EXPECT_EQ(unticked.checked, 0);
}

TEST(TrayModel, EntriesAreCopiesOfTheRowsFollowedByTheTerminator) {
  auto menu = testing::make_test_menu(
      rows(item("a"), submenu("s", rows(item("child"), separator())), item("b")));
  ASSERT_EQ(menu.entries->size(), 4u);
  for (std::size_t i = 0; i < menu.containers.size(); ++i) {
    const CTrayMenuContainer& owner = menu.containers[i];
    EXPECT_EQ(menu.entries->at(i).text, owner.label.get());
    EXPECT_EQ(menu.entries->at(i).folded, owner.folded.get());
    EXPECT_EQ(menu.entries->at(i).submenu, nullptr);
  }
  const CTrayMenu& end = menu.entries->back();
  EXPECT_EQ(end.text, nullptr);
  EXPECT_EQ(end.reserved, nullptr);
  EXPECT_EQ(end.context, nullptr);
  EXPECT_EQ(end.submenu, nullptr);
  EXPECT_EQ(end.disabled, 0);
  EXPECT_EQ(end.checked, 0);
  EXPECT_EQ(end.cb, &tray_handler_callback);

  const CTrayMenu* child = tray_row_children(&menu.entries->at(1));
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(child[0].text, "child");
  EXPECT_STREQ(child[1].text, "-");
  EXPECT_EQ(child[2].text, nullptr);
}

TEST(TrayModel, HandlerIgnoresMissingRowsAndActionsAndRunsAnActionEveryTime) {
  tray_handler_callback(nullptr);
  CTrayMenu bare{};
  tray_handler_callback(&bare);

  int runs = 0;
  auto menu = testing::make_test_menu(rows(item("again", [&] { ++runs; })));
  tray_handler_callback(&menu.entries->at(0));
  tray_handler_callback(&menu.entries->at(0));
  EXPECT_EQ(runs, 2);
}

// An action that fails is caught where GTK called in: one line on standard
// error, and the next click runs it again.
TEST(TrayModel, AFailingActionIsCaughtAtTheHandler) {
  int runs = 0;
  auto menu = testing::make_test_menu(rows(item("fails", [&] {
    ++runs;
    throw std::runtime_error("no room");
  })));
  ::testing::internal::CaptureStderr();
  tray_handler_callback(&menu.entries->at(0));
  tray_handler_callback(&menu.entries->at(0));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs, 2);
  EXPECT_NE(said.find("velmora-ui: menu action: no room"), std::string::npos) << said;
}

TEST(NativeMenu, BuildsTheGtkMenuAsTheRowsSay) {
  auto model = testing::make_test_menu(
      rows(check("Allow\tthis ", true), separator(), item("greyed", nullptr, false, true),
           submenu("sub  ", rows(item("in_ner"))), item("-"), check("Allow_that"), item("About ")));
  OwnedMenu menu(_tray_menu(model.entries->data()));
  const auto items = menu_items(menu.menu);
  ASSERT_EQ(items.size(), 7u);

  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[0]));
  EXPECT_EQ(label_of(items[0]), "Allow\tthis ");
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[0])));
  EXPECT_TRUE(gtk_widget_get_sensitive(items[0]));

  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[1]));

  // Only check rows are check items: no empty box beside the others.
  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(items[2]));
  EXPECT_FALSE(gtk_widget_get_sensitive(items[2]));

  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(items[3]));
  EXPECT_EQ(label_of(items[3]), "sub  ");
  GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[3]));
  ASSERT_NE(sub, nullptr);
  const auto inner = menu_items(GTK_MENU(sub));
  ASSERT_EQ(inner.size(), 1u);
  // This menu shows labels as plain text: an underscore stays single.
  EXPECT_EQ(label_of(inner[0]), "in_ner");
  EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(inner[0])));
  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(inner[0]));

  // A label that is exactly "-" is a separator.
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[4]));

  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[5]));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[5])));
  EXPECT_EQ(label_of(items[5]), "Allow_that");
  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(items[6]));
  EXPECT_TRUE(gtk_widget_get_sensitive(items[6]));
  for (GtkWidget* w : items) EXPECT_TRUE(gtk_widget_get_visible(w));
}

TEST(NativeMenu, ActivatingARowRunsItsActionOnlyThen) {
  int checked_runs = 0;
  int plain_runs = 0;
  int inner_runs = 0;
  auto model = testing::make_test_menu(
      rows(check("ticked", true, [&] { ++checked_runs; }), item("plain", [&] { ++plain_runs; }),
           item("no action"), submenu("sub", rows(item("inner", [&] { ++inner_runs; })))));
  OwnedMenu menu(_tray_menu(model.entries->data()));
  // Setting the initial check state must not count as a click.
  EXPECT_EQ(checked_runs, 0);

  const auto items = menu_items(menu.menu);
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[2]));  // nothing to run, nothing happens
  GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[3]));
  gtk_menu_item_activate(GTK_MENU_ITEM(menu_items(GTK_MENU(sub))[0]));
  EXPECT_EQ(checked_runs, 1);
  EXPECT_EQ(plain_runs, 2);
  EXPECT_EQ(inner_runs, 1);
}

TEST(NativeMenu, StopsAtTheTerminatorOrANullArray) {
  CTrayMenu only_end[1] = {};
  OwnedMenu empty(_tray_menu(only_end));
  EXPECT_TRUE(menu_items(empty.menu).empty());
  OwnedMenu none(_tray_menu(nullptr));
  EXPECT_TRUE(menu_items(none.menu).empty());
}

// What a menu shows, item by item: kind, label, check state, sensitivity and
// the child menu, nested.
std::string describe(GtkMenu* menu) {
  std::string text = "[";
  for (GtkWidget* item : menu_items(menu)) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      text += "-";
    } else {
      text += GTK_IS_CHECK_MENU_ITEM(item)
                  ? (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) ? "x:" : "o:")
                  : "s:";
      text += label_of(item);
      if (!gtk_widget_get_sensitive(item)) text += "(off)";
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
        text += describe(GTK_MENU(sub));
      }
    }
    text += gtk_widget_get_visible(item) ? ";" : "(hidden);";
  }
  return text + "]";
}

// A sequence of menus for updates in place: the first one again after every
// kind of change (labels, marks, greyed rows, rows of other kinds in the
// same places, children removed and added, much shorter, empty).
std::vector<TrayMenuItem> first_menu() {
  return rows(item("status", nullptr, false, true), separator(),
              submenu("net-1  ", rows(item("ID 1"), check("allow", true), separator(),
                                      submenu("routes", rows(item("r_1"), item("r2"))))),
              submenu("net-2  ", rows(item("ID 2"))), item("Quit"));
}

const std::vector<std::vector<TrayMenuItem> (*)()>& update_sequence() {
  static const std::vector<std::vector<TrayMenuItem> (*)()> states = {
      first_menu,
      // one label renamed, one check cleared, one row greyed
      [] {
        return rows(item("status", nullptr, false, true), separator(),
                    submenu("renamed  ", rows(item("ID 1"), check("allow", false), separator(),
                                              submenu("routes", rows(item("r1"), item("r2"))))),
                    submenu("net-2  ", rows(item("ID 2", nullptr, false, true))), item("Quit"));
      },
      // rows of other kinds in the same places, children removed and added
      [] {
        return rows(separator(), item("status"),
                    submenu("net-1  ", rows(check("ID 1"), submenu("routes", rows(item("r3"))))),
                    item("net-2  "), submenu("new  ", rows(item("x"), item("y_z"))), item("Quit"),
                    check("extra", true));
      },
      [] { return rows(item("Quit")); },
      first_menu,
      [] { return std::vector<TrayMenuItem>{}; },
      first_menu,
  };
  return states;
}

// An update in place leaves the installed menu exactly as a menu built
// afresh from the new rows, whatever the old one showed; and it keeps the
// items that still fit, so a large menu is not rebuilt for a small change.
TEST(NativeMenu, AnUpdateInPlaceShowsWhatAFreshMenuShows) {
  const auto& states = update_sequence();
  auto first = testing::make_test_menu(first_menu());
  OwnedMenu installed(_tray_menu(first.entries->data()));
  const std::vector<GtkWidget*> built = menu_items(installed.menu);
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto model = testing::make_test_menu(states[i]());
    tray_menu_update(installed.menu, model.entries->data());
    auto fresh_model = testing::make_test_menu(states[i]());
    OwnedMenu fresh(_tray_menu(fresh_model.entries->data()));
    EXPECT_EQ(describe(installed.menu), describe(fresh.menu)) << "state " << i;
    // Up to the rename, every row found an item of its kind in its place:
    // the items are the ones built first.
    if (i <= 1) {
      EXPECT_EQ(menu_items(installed.menu), built) << "state " << i;
    }
  }
}

// After an update, a click runs the action of the new row in that place,
// never the old one's; bringing a check mark into line is not a click; and a
// check mark the user toggled is set back to what the rows say.
TEST(NativeMenu, AnUpdatedItemRunsTheNewRowsAction) {
  int old_runs = 0, new_runs = 0;
  auto old_model =
      testing::make_test_menu(rows(check("toggle", false, [&] { ++old_runs; }), item("plain")));
  OwnedMenu menu(_tray_menu(old_model.entries->data()));
  auto items = menu_items(menu.menu);
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));  // the user's click ticks it
  EXPECT_EQ(old_runs, 1);
  ASSERT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[0])));

  auto new_model = testing::make_test_menu(
      rows(check("toggle", false, [&] { ++new_runs; }), item("plain", [&] { new_runs += 10; })));
  tray_menu_update(menu.menu, new_model.entries->data());
  old_model = {};  // the old rows are gone, as after Tray::update
  EXPECT_EQ(old_runs, 1);
  EXPECT_EQ(new_runs, 0);
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[0])));

  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
  EXPECT_EQ(old_runs, 1);
  EXPECT_EQ(new_runs, 11);
}

// What the exported tree says, item by item: every property (sorted by
// name) and the children, nested. Item IDs are left out.
std::string describe(DbusmenuMenuitem* item) {
  std::string text = "{";
  GList* names = dbusmenu_menuitem_properties_list(item);
  std::vector<std::string> sorted;
  for (GList* n = names; n != nullptr; n = n->next) {
    sorted.emplace_back(static_cast<const char*>(n->data));
  }
  g_list_free(names);
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    gchar* value = g_variant_print(dbusmenu_menuitem_property_get_variant(item, name.c_str()), 0);
    text += name + "=" + value + ";";
    g_free(value);
  }
  for (GList* c = dbusmenu_menuitem_get_children(item); c != nullptr; c = c->next) {
    text += describe(DBUSMENU_MENUITEM(c->data));
  }
  return text + "}";
}

struct OwnedTree {
  explicit OwnedTree(DbusmenuMenuitem* r) : root(r) {}
  ~OwnedTree() { g_object_unref(root); }
  DbusmenuMenuitem* root;
};

DbusmenuMenuitem* child(DbusmenuMenuitem* parent, std::size_t index) {
  return DBUSMENU_MENUITEM(g_list_nth_data(dbusmenu_menuitem_get_children(parent), index));
}

// Panels see each kind of row with its properties: a separator its type
// and "enabled"; a plain row its label, and "enabled" only when greyed, with
// no check mark at all; a check row the same with its mark and state; a
// submenu row its label and children, also when they are none. A label's
// underscores are doubled, as dbusmenu's mnemonic text writes a literal one,
// and a row with one carries its text as its accessible description (GTK
// panels read a label to screen readers with every underscore dropped).
TEST(ExportedMenu, EachKindOfRowCarriesItsProperties) {
  auto model = testing::make_test_menu(
      rows(check("ticked", true), check("Allow_DNS"), separator(),
           item("greyed", nullptr, false, true), submenu("sub_\t", rows(item("in_ner&<b>"))),
           submenu("outer", rows(submenu("inner empty", {}))),
           item("Status: REQUESTING_CONFIGURATION", nullptr, false, true), item("About ")));
  OwnedTree tree(tray_dbusmenu_new(model.entries->data(), nullptr, nullptr));
  EXPECT_EQ(describe(tree.root),
            "{children-display='submenu';"
            "{label='ticked';toggle-state=1;toggle-type='checkmark';}"
            "{accessible-desc='Allow_DNS';label='Allow__DNS';toggle-state=0;"
            "toggle-type='checkmark';}"
            "{enabled=true;type='separator';}"
            "{enabled=false;label='greyed';}"
            "{accessible-desc='sub_';children-display='submenu';label='sub__\\t';"
            "{accessible-desc='in_ner&<b>';label='in__ner&<b>';}}"
            "{children-display='submenu';label='outer';}"
            "{accessible-desc='Status: REQUESTING_CONFIGURATION';enabled=false;"
            "label='Status: REQUESTING__CONFIGURATION';}"
            "{accessible-desc='About';label='About ';}}");
}

// A network's details: rows the keyboard reaches (no "enabled" false) that
// do nothing, each read without the tabs that line it up; the network's row
// carries its status for screen readers.
TrayMenuItem information(std::string label) {
  TrayMenuItem::Item row{std::move(label), std::nullopt, false, false};
  row.information = true;
  return {row};
}

TEST(ExportedMenu, DetailsAreReachableAndTheNetworkRowTellsItsStatus) {
  auto model = testing::make_test_menu(rows(TrayMenuItem{TrayMenuItem::Submenu{
      "8056c2e21c000001\toffice  ",
      rows(information("Device:\t\t\t  ztabc"), information("Status:\t\t\t  OK")),
      "8056c2e21c000001 office, Status: OK"}}));
  OwnedTree tree(tray_dbusmenu_new(model.entries->data(), nullptr, nullptr));
  EXPECT_EQ(describe(tree.root),
            "{children-display='submenu';"
            "{accessible-desc='8056c2e21c000001 office, Status: OK';children-display='submenu';"
            "label='8056c2e21c000001\\toffice  ';"
            "{accessible-desc='Device: ztabc';label='Device:\\t\\t\\t  ztabc';}"
            "{accessible-desc='Status: OK';label='Status:\\t\\t\\t  OK';}}}");
}

// In the GTK menu the details are sensitive plain items, named for screen
// readers without their tabs, drawn dimmer than a choice and still at
// 4.5:1 against the menu; the network's row has its status as description.
TEST(NativeMenu, DetailsAreReachableLegibleAndNamedWithoutTabs) {
  auto model = testing::make_test_menu(rows(TrayMenuItem{
      TrayMenuItem::Submenu{"8056c2e21c000001\toffice  ",
                            rows(information("Status:\t\t\t  OK"), item("Disconnect ", [] {})),
                            "8056c2e21c000001 office, Status: OK"}}));
  OwnedMenu menu(_tray_menu(model.entries->data()));
  GtkWidget* network = menu_items(menu.menu).at(0);
  GtkMenu* submenu = GTK_MENU(gtk_menu_item_get_submenu(GTK_MENU_ITEM(network)));
  // Named as they are shown, as a screen reader meets them.
  auto show = [](GtkMenu* shown_menu) {
    gtk_widget_show(GTK_WIDGET(shown_menu));
    gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(shown_menu)));
    ASSERT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(shown_menu)));
  };
  show(menu.menu);
  show(submenu);
  AtkObject* network_accessible = gtk_widget_get_accessible(network);
  EXPECT_STREQ(atk_object_get_name(network_accessible), "8056c2e21c000001 office");
  EXPECT_STREQ(atk_object_get_description(network_accessible),
               "8056c2e21c000001 office, Status: OK");
  const auto details = menu_items(submenu);
  ASSERT_EQ(details.size(), 2u);
  GtkWidget* status = details[0];
  EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(status));
  EXPECT_TRUE(gtk_widget_get_sensitive(status));
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(status)), "Status: OK");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(details[1])), "Disconnect");

  // The colours as drawn, in a shown menu.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWidget* shown = GTK_WIDGET(_tray_menu(nullptr));
  gtk_container_add(GTK_CONTAINER(window), shown);
  auto sample = information("Status:\t\t\t  OK");
  auto action = item("Disconnect ", [] {});
  auto greyed = item("(no networks joined)", nullptr, false, true);
  auto sample_model =
      testing::make_test_menu(rows(std::move(sample), std::move(action), std::move(greyed)));
  tray_menu_update(GTK_MENU(shown), sample_model.entries->data());
  gtk_widget_show_all(window);
  const auto shown_items = menu_items(GTK_MENU(shown));
  auto label_colour = [](GtkWidget* item) {
    return testing::text_colour(gtk_bin_get_child(GTK_BIN(item)));
  };
  const GdkRGBA background = testing::background_colour(shown);
  const GdkRGBA detail = label_colour(shown_items.at(0));
  const GdkRGBA choice = label_colour(shown_items.at(1));
  EXPECT_FALSE(gdk_rgba_equal(&detail, &choice));
  EXPECT_GE(testing::contrast(detail, background), 4.5);
  // A greyed row of ours is legible too.
  EXPECT_GE(testing::contrast(label_colour(shown_items.at(2)), background), 4.5);
  gtk_widget_destroy(window);
}

TEST(ExportedMenu, LabelsDoubleEveryUnderscore) {
  struct Case {
    const char* text;
    const char* label;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"_", "__"},
      {"a_b", "a__b"},
      {"__", "____"},
      {"_x_", "__x__"},
      {"my_net\t_", "my__net\t__"},
      {"\xC3\xA9_\xC3\xA9", "\xC3\xA9__\xC3\xA9"},
  };
  for (const Case& c : cases) {
    char* label = tray_dbusmenu_label(c.text);
    EXPECT_STREQ(label, c.label) << c.text;
    g_free(label);
  }
}

// The tree exported by a dbusmenu server on the session bus with the layout
// cache beside it, wired as the tray wires them: the server's own answer,
// with the cache out of the way, is what the cache must give.
class ExportedTree {
 public:
  explicit ExportedTree(CTrayMenu* rows)
      : path_("/io/velmora/test/ExportedTree" + std::to_string(++count_)),
        bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
        server_(dbusmenu_server_new(path_.c_str())),
        root_(tray_dbusmenu_new(rows, &ExportedTree::clicked, this)) {
    dbusmenu_server_set_root(server_.get(), root_.get());
    cache_ = tray_layout_cache_new(root_.get(), server_.get());
    tray_layout_cache_serve(cache_, bus_.get(), path_.c_str(), nullptr, nullptr);
    tray_layout_cache_publish(cache_);
    // Published once the server announced its revision.
    testing::pump_until([this] { return cached() != "(none)"; });
    testing::pump_until([this] {
      return panel_.exported(g_dbus_connection_get_unique_name(bus_.get()), path_.c_str());
    });
  }
  ~ExportedTree() { tray_layout_cache_free(cache_); }
  ExportedTree(const ExportedTree&) = delete;
  ExportedTree& operator=(const ExportedTree&) = delete;

  DbusmenuMenuitem* root() const { return root_.get(); }

  void update(CTrayMenu* rows) {
    tray_dbusmenu_update(root_.get(), rows, &ExportedTree::forget, this);
    tray_layout_cache_publish(cache_);
  }

  // The layout the cache answers with now.
  std::string cached() const {
    const GVariantPtr answer(tray_layout_cache_answer(cache_));
    if (!answer) return "(none)";
    const GVariantPtr layout(g_variant_get_child_value(answer.get(), 1));
    return testing::printed(layout.get());
  }

  // The layout the server itself answers with now.
  std::string served() {
    tray_layout_cache_suspend(cache_, TRUE);
    testing::LayoutCall call;
    panel_.call_pumping(g_dbus_connection_get_unique_name(bus_.get()), path_.c_str(), 0, -1, call);
    tray_layout_cache_suspend(cache_, FALSE);
    return call.reply ? call.layout() : call.failure();
  }

  std::vector<DbusmenuMenuitem*> clicks;  // the rows clicks reported

 private:
  static void forget(DbusmenuMenuitem* item, void* self) {
    tray_layout_cache_forget(static_cast<ExportedTree*>(self)->cache_, item);
  }
  static void clicked(DbusmenuMenuitem* item, void* data) {
    auto* self = static_cast<ExportedTree*>(data);
    self->clicks.push_back(item);
    forget(item, self);
    tray_layout_cache_publish(self->cache_);
  }

  static inline int count_ = 0;
  std::string path_;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  TrayLayoutCache* cache_ = nullptr;
  testing::MenuPanel panel_;
};

TEST(ExportedMenu, AnUpdateInPlaceShowsWhatAFreshTreeShows) {
  const auto& states = update_sequence();
  auto first = testing::make_test_menu(first_menu());
  ExportedTree installed(first.entries->data());
  EXPECT_EQ(installed.cached(), installed.served());
  DbusmenuMenuitem* kept = child(installed.root(), 2);
  const gint kept_id = dbusmenu_menuitem_get_id(kept);
  for (std::size_t i = 0; i < states.size(); ++i) {
    auto model = testing::make_test_menu(states[i]());
    installed.update(model.entries->data());
    auto fresh_model = testing::make_test_menu(states[i]());
    OwnedTree fresh(tray_dbusmenu_new(fresh_model.entries->data(), nullptr, nullptr));
    EXPECT_EQ(describe(installed.root()), describe(fresh.root)) << "state " << i;
    EXPECT_EQ(installed.cached(), installed.served()) << "state " << i;
    if (i == 1) {
      // The rename changed a label: the item, and so its ID, stayed.
      EXPECT_EQ(child(installed.root(), 2), kept);
      EXPECT_EQ(dbusmenu_menuitem_get_id(child(installed.root(), 2)), kept_id);
    }
  }
}

// A click from a panel runs the action of the row the item shows now, flips
// a check mark as a click on a GTK check item does (and reports the row it
// changed), and never reaches a greyed row's action.
TEST(ExportedMenu, AClickRunsTheCurrentRowsAction) {
  int old_runs = 0, new_runs = 0, greyed_runs = 0;
  int plain_runs = 0;
  auto old_model = testing::make_test_menu(rows(check("toggle", false, [&] { ++old_runs; })));
  ExportedTree tree(old_model.entries->data());
  auto new_model = testing::make_test_menu(rows(check("toggle", false, [&] { ++new_runs; }),
                                                item(
                                                    "greyed", [&] { ++greyed_runs; }, false, true),
                                                item("plain", [&] { ++plain_runs; })));
  tree.update(new_model.entries->data());
  old_model = {};

  dbusmenu_menuitem_handle_event(child(tree.root(), 0), DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr,
                                 0);
  dbusmenu_menuitem_handle_event(child(tree.root(), 1), DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr,
                                 0);
  EXPECT_EQ(old_runs, 0);
  EXPECT_EQ(new_runs, 1);
  EXPECT_EQ(greyed_runs, 0);
  EXPECT_EQ(dbusmenu_menuitem_property_get_int(child(tree.root(), 0), "toggle-state"), 1);
  // A plain row runs its action and gains no check mark.
  dbusmenu_menuitem_handle_event(child(tree.root(), 2), DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr,
                                 0);
  EXPECT_EQ(plain_runs, 1);
  EXPECT_FALSE(dbusmenu_menuitem_property_exist(child(tree.root(), 2), "toggle-state"));
  EXPECT_FALSE(dbusmenu_menuitem_property_exist(child(tree.root(), 2), "toggle-type"));
  EXPECT_EQ(tree.clicks, std::vector<DbusmenuMenuitem*>{child(tree.root(), 0)});
  EXPECT_EQ(tree.cached(), tree.served());
  // The next update shows the state the rows say.
  tree.update(new_model.entries->data());
  EXPECT_EQ(dbusmenu_menuitem_property_get_int(child(tree.root(), 0), "toggle-state"), 0);
  EXPECT_EQ(tree.cached(), tree.served());
}

// Without a panel the indicator shows its own icon and pops up a GTK menu:
// built from the rows when it falls back, and kept up to date after.
TEST(TrayObject, WithoutAPanelTheIndicatorsOwnMenuFollowsTheRows) {
  Tray tray("/nonexistent/velmora-tray-icon.ico", rows(item("first"), separator()),
            testing::run_test_command);
  ASSERT_TRUE(testing::pump_until([] { return tray_fallback_menu() != nullptr; }))
      << "the indicator never fell back";
  auto expected = testing::make_test_menu(rows(item("first"), separator()));
  OwnedMenu fresh(_tray_menu(expected.entries->data()));
  EXPECT_EQ(describe(tray_fallback_menu()), describe(fresh.menu));

  tray.update(std::nullopt, rows(submenu("s", rows(item("x")))));
  auto updated = testing::make_test_menu(rows(submenu("s", rows(item("x")))));
  OwnedMenu fresh_updated(_tray_menu(updated.entries->data()));
  // A submenu's items are made as it is shown, as a user opens it.
  for (GtkWidget* shown : menu_items(tray_fallback_menu())) {
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(shown))) gtk_widget_show(sub);
  }
  EXPECT_EQ(describe(tray_fallback_menu()), describe(fresh_updated.menu));
}

// The indicator's own menu being shown is told, as a panel's AboutToShow
// is: the tray then reads the service's state of that moment.
TEST(TrayObject, TheIndicatorsOwnMenuBeingShownIsTold) {
  int opened = 0;
  tray_on_menu_opening([](void* count) { ++*static_cast<int*>(count); }, &opened);
  Tray tray("/nonexistent/velmora-tray-icon.ico", rows(item("first")), testing::run_test_command);
  ASSERT_TRUE(testing::pump_until([] { return tray_fallback_menu() != nullptr; }))
      << "the indicator never fell back";
  EXPECT_EQ(opened, 0);
  gtk_widget_show(GTK_WIDGET(tray_fallback_menu()));
  EXPECT_EQ(opened, 1);
  gtk_widget_hide(GTK_WIDGET(tray_fallback_menu()));
  tray_on_menu_opening(nullptr, nullptr);
}

// The native tray is one object: a second tray_init while it exists is
// refused and changes nothing (no second indicator, no empty server), and
// tray_exit releases it (the exported menu leaves the bus), after which a
// tray can be made again.
TEST(TrayObject, IsMadeOnceAndReleasedAtExit) {
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  const char* name = g_dbus_connection_get_unique_name(bus.get());
  constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/tray_id/Menu";
  testing::MenuPanel panel;
  {
    Tray tray("/nonexistent/velmora-tray-icon.ico", rows(item("first")), testing::run_test_command);
    ASSERT_TRUE(testing::pump_until([&] { return panel.exported(name, kMenuPath); }));
    ASSERT_TRUE(testing::pump_until([] { return tray_fallback_menu() != nullptr; }));
    GtkMenu* fallback = tray_fallback_menu();
    auto second = testing::make_test_menu(rows(item("second")));
    CTray record{"/nonexistent/other.ico", second.entries->data()};
    EXPECT_EQ(tray_init(&record), -2);
    testing::pump_events();
    EXPECT_EQ(tray_fallback_menu(), fallback);
    testing::LayoutCall call;
    panel.call_pumping(name, kMenuPath, 0, -1, call);
    ASSERT_NE(call.reply, nullptr) << call.failure();
    EXPECT_NE(call.layout().find("'first'"), std::string::npos) << call.layout();
    EXPECT_EQ(call.layout().find("'second'"), std::string::npos) << call.layout();
    EXPECT_EQ(tray_loop(0), 0);
  }
  EXPECT_EQ(tray_loop(0), -1);
  EXPECT_EQ(tray_fallback_menu(), nullptr);
  EXPECT_TRUE(testing::pump_until([&] { return !panel.exported(name, kMenuPath); }));
  // Nothing is left to act on: the calls after exit do nothing.
  tray_set_title("after");
  tray_show_menu_window(nullptr);
  Tray again("/nonexistent/velmora-tray-icon.ico", rows(item("again")), testing::run_test_command);
  EXPECT_EQ(tray_loop(0), 0);
  EXPECT_TRUE(testing::pump_until([&] { return panel.exported(name, kMenuPath); }));
}

// The runner is held once by the tray, however many rows carry commands
// (rows point at it, none keeps a copy), and stays through updates; the
// icon is kept unless a new one is given.
TEST(TrayObject, UpdatesKeepTheOneRunnerAndKeepOrReplaceTheIcon) {
  auto runner_state = std::make_shared<int>(1);
  const MenuRunner runner = [runner_state](const MenuCommand&) { (void)*runner_state; };
  const auto with_command = [](std::string label) {
    return TrayMenuItem{TrayMenuItem::Item{std::move(label), menu_command::Quit{}}};
  };
  // The test's state, the test's runner and the tray's.
  Tray tray("/nonexistent/velmora-tray-icon.ico",
            rows(with_command("first"), with_command("first again")), runner);
  EXPECT_EQ(runner_state.use_count(), 3);

  tray.update(std::nullopt, rows(with_command("second"), with_command("second again"),
                                 with_command("and a third")));
  EXPECT_EQ(runner_state.use_count(), 3);
  EXPECT_EQ(tray.icon(), "/nonexistent/velmora-tray-icon.ico");

  tray.update(std::string("/nonexistent/velmora-tray-icon.ico"), rows(item("third")));
  EXPECT_EQ(tray.icon(), "/nonexistent/velmora-tray-icon.ico");
  EXPECT_EQ(runner_state.use_count(), 3);

  tray.update(std::string("/elsewhere/velmora-tray-icon.ico"), rows(item("fourth")));
  EXPECT_EQ(tray.icon(), "/elsewhere/velmora-tray-icon.ico");
  testing::pump_events();
}

}  // namespace
}  // namespace velmora
