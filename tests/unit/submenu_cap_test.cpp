// A submenu too long to use shows its first thousand rows and one greyed row
// for the rest, wherever it stands (a network's routes, a flattened network
// submenu); the rows shown keep their copy actions.
#include "core/tray/submenu_cap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/tray/menu_depth.h"
#include "menu_fixture.h"

namespace velmora {
namespace {

using Rows = std::vector<TrayMenuItem>;

MenuCommand copies(const std::string& text) {
  return menu_command::Copy{text, menu_command::CopyNotice::Route};
}

// Each row copies its own label when clicked.
Rows route_rows(std::size_t count) {
  Rows rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string label = "172.16." + std::to_string(i) + ".0/24 via 10.0.0.1";
    rows.push_back({TrayMenuItem::Item{label, copies(label)}});
  }
  return rows;
}

TrayMenuItem sub(std::string label, Rows children) {
  return {TrayMenuItem::Submenu{std::move(label), std::move(children)}};
}

TrayMenuItem plain(std::string label) {
  return {TrayMenuItem::Item{std::move(label), menu_command::Quit{}}};
}

// A network's submenu as composed: a few detail rows, then its routes in a
// submenu of their own.
TrayMenuItem network(std::size_t routes) {
  Rows children;
  children.push_back(plain("Network ID:\t\t  b160000000000000"));
  children.push_back({TrayMenuItem::Separator{}});
  children.push_back(sub("Managed Routes ", route_rows(routes)));
  children.push_back({TrayMenuItem::Separator{}});
  children.push_back(plain("Disconnect "));
  return sub("b160000000000000\tnet-0  ", std::move(children));
}

const Rows& children_of(const Rows& rows, std::size_t at) {
  return std::get<TrayMenuItem::Submenu>(rows.at(at).row).children;
}

void expect_more_row(const TrayMenuItem& row, const std::string& label) {
  const auto* item = std::get_if<TrayMenuItem::Item>(&row.row);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->label, label);
  EXPECT_TRUE(item->disabled);
  EXPECT_FALSE(item->action.has_value());
  EXPECT_FALSE(item->checkable || item->checked);
}

TEST(SubmenuCap, ALongSubmenuShowsItsFirstThousandRowsAndHowManyMore) {
  struct Case {
    std::size_t rows;
    std::size_t shown;  // rows kept, the "more" row aside
    const char* more;   // its label, nullptr for none
  } cases[] = {
      {1, 1, nullptr},
      {999, 999, nullptr},
      {1000, 1000, nullptr},
      {1001, 1000, "1 more row not shown"},
      {1002, 1000, "2 more rows not shown"},
      {100000, 1000, "99000 more rows not shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    Rows rows;
    rows.push_back(plain("My Address:  abcdef0123 "));
    rows.push_back(sub("Managed Routes ", route_rows(c.rows)));
    rows = cap_submenu_rows(std::move(rows));
    ASSERT_EQ(rows.size(), 2u);
    const Rows& routes = children_of(rows, 1);
    ASSERT_EQ(routes.size(), c.shown + (c.more != nullptr ? 1 : 0));
    // The rows kept are the first ones, in order, and each still copies
    // its own text.
    for (std::size_t i : {std::size_t{0}, c.shown / 2, c.shown - 1}) {
      const auto& item = std::get<TrayMenuItem::Item>(routes[i].row);
      EXPECT_EQ(item.label, "172.16." + std::to_string(i) + ".0/24 via 10.0.0.1");
      EXPECT_EQ(item.action, copies(item.label));
    }
    if (c.more != nullptr) expect_more_row(routes.back(), c.more);
  }
}

TEST(SubmenuCap, SubmenusAtAnyDepthAreCappedAndTheTopLevelIsNot) {
  Rows rows;
  // A top level longer than a submenu may be stays whole.
  for (int i = 0; i < 1200; ++i) rows.push_back(plain("row " + std::to_string(i)));
  rows.push_back(network(1500));
  // A submenu holding many submenus: it is cut, and each kept one capped.
  Rows many;
  for (int i = 0; i < 1003; ++i) many.push_back(network(i == 0 ? 1001 : 3));
  rows.push_back(sub("many", std::move(many)));

  rows = cap_submenu_rows(std::move(rows));
  ASSERT_EQ(rows.size(), 1202u);
  const Rows& net = children_of(rows, 1200);
  ASSERT_EQ(net.size(), 5u);  // the network's own rows are few: untouched
  const Rows& routes = children_of(net, 2);
  ASSERT_EQ(routes.size(), 1001u);
  expect_more_row(routes.back(), "500 more rows not shown");

  const Rows& many_kept = children_of(rows, 1201);
  ASSERT_EQ(many_kept.size(), 1001u);
  expect_more_row(many_kept.back(), "3 more rows not shown");
  const Rows& first_routes = children_of(children_of(many_kept, 0), 2);
  ASSERT_EQ(first_routes.size(), 1001u);
  expect_more_row(first_routes.back(), "1 more row not shown");
  EXPECT_EQ(children_of(children_of(many_kept, 999), 2).size(), 3u);
}

TEST(SubmenuCap, AFlattenedSubmenuIsCappedAsAWhole) {
  // A panel that draws two levels gets a network's routes in the network's
  // own submenu; capped after the flattening, that submenu is bounded too.
  struct Case {
    std::size_t routes;
    std::size_t rows;  // the flattened submenu's rows, "more" row included
    const char* more;
  } cases[] = {
      {995, 1000, nullptr},  // 4 rows of the network's own and a heading
      {996, 1001, "1 more row not shown"},
      {100000, 1001, "99005 more rows not shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routes);
    Rows rows;
    rows.push_back(network(c.routes));
    rows = cap_submenu_rows(flatten_to_two_levels(std::move(rows)));
    const Rows& net = children_of(rows, 0);
    ASSERT_EQ(net.size(), c.rows);
    EXPECT_EQ(testing::render({net[2]}), "# Managed Routes \n");
    const auto& first = std::get<TrayMenuItem::Item>(net[3].row);
    EXPECT_EQ(first.label, "172.16.0.0/24 via 10.0.0.1");
    EXPECT_EQ(first.action, copies(first.label));
    if (c.more != nullptr) {
      expect_more_row(net.back(), c.more);
    } else {
      EXPECT_EQ(testing::render({net.back()}), "* Disconnect \n");
    }
  }
}

}  // namespace
}  // namespace velmora
