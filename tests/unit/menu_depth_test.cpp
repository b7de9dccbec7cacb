// The menu as a panel that draws only two levels gets it: the composition's
// third level (a network's addresses and routes) flattened into the
// network's submenu under greyed headings, and where that applies.
#include "core/tray/menu_depth.h"

#include <gtest/gtest.h>

#include "core/tray/compose_menu.h"
#include "menu_fixture.h"

namespace velmora {
namespace {

using testing::find_item;
using testing::make_snapshot;
using testing::render;

// Checks how a composed menu is cut down to two levels, and for which tray hosts that is wanted.
// Menus come from compose_menu or are built by hand, go through flatten_to_two_levels, and are
// compared as rendered text, where two spaces of indent stand for one level. Rendering shows
// place, label and kind of row but not which command a row carries, so the first test also looks
// items up in the flattened rows. The host choice is a table of watcher and desktop pairs.
TEST(MenuDepth, AddressesAndRoutesStandInTheNetworkSubmenuUnderHeadings) {
  ServiceSnapshot state = make_snapshot(R"({
    "status": {"address": "abcdef0123"},
    "network": [{
      "id": "a1b2c3d4e5f60718", "name": "office", "status": "OK", "portDeviceName": "vmr0",
      "assignedAddresses": ["10.147.17.5/24", "fd00::5/88"],
      "routes": [{"target": "10.0.0.0/8", "via": "10.1.1.1"}, {"target": "10.1.0.0/16"}]
    }, {
      "id": "b1b2c3d4e5f60718", "name": "lab", "status": "OK",
      "routes": [{"target": "10.2.0.0/16", "via": "10.2.0.1"}]
    }, {
      "id": "c1b2c3d4e5f60718", "name": "plain", "status": "OK", "assignedAddresses": [7]
    }]})");
  state.saved_networks =
      Json::parse(R"({"d":{"id":"d1b2c3d4e5f60718","name":"old","settings":"{}"}})");
  const std::vector<TrayMenuItem> composed = compose_menu(state);
  const std::string before = render(composed);
  // Composed a second time from the same snapshot, so that the rows rendered as "before" stay
  // separate from those handed over for flattening.
  const std::vector<TrayMenuItem> flat = flatten_to_two_levels(compose_menu(state));
  const std::string after = render(flat);

  // Only the third level changed: the office network's tail, then lab's.
  auto office_tail = [](const std::string& menu) {
    // Takes the first OK status row, which must be the office network's, and cuts just before the
    // next Disconnect row. If the status row were missing, find would give npos and substr would
    // throw rather than compare something wrong.
    const std::size_t from = menu.find("  i Status:\t\t\t  OK\n");
    return menu.substr(from, menu.find("  * Disconnect \n", from) - from);
  };
  // The route without a gateway is shown via the port device name, vmr0, and comes first although
  // the JSON lists it second. Flattening has to keep that order.
  EXPECT_EQ(office_tail(before),
            "  i Status:\t\t\t  OK\n"
            "  --\n"
            "  > Managed Addresses \n"
            "    * 10.147.17.5/24\n"
            "    * fd00::5/88\n"
            "  > Managed Routes \n"
            "    * 10.1.0.0/16 via vmr0\n"
            "    * 10.0.0.0/8 via 10.1.1.1\n"
            "  --\n");
  EXPECT_EQ(office_tail(after),
            "  i Status:\t\t\t  OK\n"
            "  --\n"
            "  # Managed Addresses \n"
            "  * 10.147.17.5/24\n"
            "  * fd00::5/88\n"
            "  # Managed Routes \n"
            "  * 10.1.0.0/16 via vmr0\n"
            "  * 10.0.0.0/8 via 10.1.1.1\n"
            "  --\n");
  // Lab has no assigned addresses, so its routes heading directly follows the separator, with no
  // addresses heading before it.
  EXPECT_NE(after.find("  --\n  # Managed Routes \n  * 10.2.0.0/16 via 10.2.0.1\n  --\n"
                       "  * Disconnect \n"),
            std::string::npos)
      << after;
  // No row is deeper than two levels; everything else is as composed,
  // the saved network's submenu included.
  EXPECT_EQ(after.find("\n    "), std::string::npos) << after;
  // Derives the whole expected menu from the unflattened text: both submenu markers become
  // headings, and four-space rows move out to two. Any other difference, in any network, then
  // fails the comparison.
  std::string expected = before;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"  > Managed Addresses \n", "  # Managed Addresses \n"},
           {"  > Managed Routes \n", "  # Managed Routes \n"},
           {"\n    ", "\n  "}}) {
    // Resuming after the replacement keeps the search from rescanning text it has just written.
    // The next row's newline lies beyond that point, so adjacent rows are all handled.
    for (std::size_t at = expected.find(from); at != std::string::npos;
         at = expected.find(from, at + to.size())) {
      expected.replace(at, from.size(), to);
    }
  }
  EXPECT_EQ(after, expected);
  EXPECT_NE(after.find("> d1b2c3d4e5f60718\told  \n  * Reconnect\n  * Forget\n"),
            std::string::npos);

  // The rows keep their copy actions; the headings are greyed and do nothing.
  for (const char* label : {"10.147.17.5/24", "fd00::5/88", "10.0.0.0/8 via 10.1.1.1"}) {
    const TrayMenuItem::Item* row = find_item(flat, label);
    ASSERT_NE(row, nullptr) << label;
    EXPECT_TRUE(row->action.has_value()) << label;
    EXPECT_FALSE(row->disabled || row->checkable) << label;
  }
  // find_item compares labels of items, not of submenus, so a non-null result already shows that
  // the submenu became a plain row. The trailing space belongs to the label.
  const TrayMenuItem::Item* heading = find_item(flat, "Managed Routes ");
  ASSERT_NE(heading, nullptr);
  EXPECT_TRUE(heading->disabled);
  EXPECT_FALSE(heading->action.has_value());
}

// Goes past what the composition yields, to a fourth level. Headings and rows come out depth
// first, so "fourth" and its "d" stand before "c", their order within "third". An empty submenu at
// the top stays a submenu, while "hollow", holding nothing but an empty submenu, leaves no heading
// at all.
TEST(MenuDepth, DeeperLevelsAndEmptySubmenusFlattenAlike) {
  auto item = [](std::string label) {
    return TrayMenuItem{TrayMenuItem::Item{std::move(label), menu_command::Quit{}, false, false}};
  };
  auto sub = [](std::string label, std::vector<TrayMenuItem> children) {
    return TrayMenuItem{TrayMenuItem::Submenu{std::move(label), std::move(children)}};
  };
  std::vector<TrayMenuItem> rows;
  rows.push_back(item("top"));
  rows.push_back(sub("empty", {}));
  {
    // Built from the innermost list outwards, because each finished list is moved into the submenu
    // that holds it.
    std::vector<TrayMenuItem> deepest;
    deepest.push_back(item("d"));
    std::vector<TrayMenuItem> third;
    third.push_back(sub("fourth", std::move(deepest)));
    third.push_back(item("c"));
    std::vector<TrayMenuItem> hollow;
    hollow.push_back(sub("nothing", {}));
    std::vector<TrayMenuItem> second;
    second.push_back(item("a"));
    second.push_back(sub("third", std::move(third)));
    second.push_back(sub("hollow", std::move(hollow)));
    second.push_back({TrayMenuItem::Separator{}});
    second.push_back(item("b"));
    rows.push_back(sub("second", std::move(second)));
  }
  EXPECT_EQ(render(flatten_to_two_levels(std::move(rows))),
            "* top\n"
            "> empty\n"
            "> second\n"
            "  * a\n"
            "  # third\n"
            "  # fourth\n"
            "  * d\n"
            "  * c\n"
            "  --\n"
            "  * b\n");
}

// A known watcher settles the answer whatever the desktop says; an empty one leaves it to the
// desktop. That text is matched by whole colon-separated entries and by case: "ubuntu:GNOME"
// counts, "GNOMEish" and "gnome" do not.
TEST(MenuDepth, OnlyGnomeShellsExtensionIsATwoLevelHost) {
  struct Case {
    const char* watcher;
    const char* desktop;
    bool two_levels;
  } cases[] = {
      {"gnome-shell", "", true},
      {"gnome-shell", "KDE", true},  // the watcher's owner decides
      {"kded5", "GNOME", false},
      {"xfce4-panel", "XFCE", false},
      {"python3", "", false},
      {"", "GNOME", true},  // no watcher known: the session says
      {"", "ubuntu:GNOME", true},
      {"", "GNOME-Flashback:GNOME", true},
      {"", "GNOME-Classic:GNOME", true},
      {"", "KDE", false},
      {"", "X-Cinnamon", false},
      {"", "GNOMEish", false},
      {"", "gnome", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_draws_two_levels(c.watcher, c.desktop), c.two_levels)
        << c.watcher << " / " << c.desktop;
  }
}

}  // namespace
}  // namespace velmora
