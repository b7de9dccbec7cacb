// A submenu kept packed gives back exactly the rows it was made of: every
// kind of row and command, nested submenus, texts of any bytes; and two
// packings are equal only when the rows show and do the same.
#include "core/tray/packed_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace cmd = menu_command;
using Rows = std::vector<TrayMenuItem>;

// Checks that packing menu rows loses nothing and that equality of packings notices each listed
// kind of change. every_kind builds a sample menu, PackedRows packs it, and expect_same walks the
// unpacked rows beside the originals, going into submenus. Row kinds are asserted equal before
// std::get reads the other side, which would throw on a mismatch. A failed ASSERT leaves only the
// current call, so the caller goes on with its next row. Failures name the path of indexes, such
// as "/15/0" for the first route.
void expect_same(const Rows& got, const Rows& want, const std::string& where = "") {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string at = where + "/" + std::to_string(i);
    ASSERT_EQ(got[i].row.index(), want[i].row.index()) << at;
    if (const auto* item = std::get_if<TrayMenuItem::Item>(&want[i].row)) {
      const auto& other = std::get<TrayMenuItem::Item>(got[i].row);
      EXPECT_EQ(other.label, item->label) << at;
      EXPECT_EQ(other.action, item->action) << at;
      EXPECT_EQ(other.checked, item->checked) << at;
      EXPECT_EQ(other.disabled, item->disabled) << at;
      EXPECT_EQ(other.checkable, item->checkable) << at;
      EXPECT_EQ(other.information, item->information) << at;
    } else if (const auto* sub = std::get_if<TrayMenuItem::Submenu>(&want[i].row)) {
      const auto& other = std::get<TrayMenuItem::Submenu>(got[i].row);
      EXPECT_EQ(other.label, sub->label) << at;
      EXPECT_EQ(other.description, sub->description) << at;
      expect_same(other.children, sub->children, at);
    }
  }
}

// The flags keep their defaults here; rows that need one set it afterwards through std::get.
TrayMenuItem item(std::string label, std::optional<MenuCommand> action = std::nullopt) {
  return {TrayMenuItem::Item{std::move(label), std::move(action)}};
}

TrayMenuItem sub(std::string label, Rows children, std::string description = {}) {
  return {TrayMenuItem::Submenu{std::move(label), std::move(children), std::move(description)}};
}

// The tests address these rows by position: 0, 2, 6 and 15 are changed by index, and the last is
// dropped. A row inserted ahead of those shifts them, and a further row inside a submenu changes
// the expected count.
Rows every_kind() {
  TrayMenuItem checked =
      item("Allow DNS Configuration", cmd::Toggle{"8056c2e21c000001", "allowDNS", true});
  auto& check = std::get<TrayMenuItem::Item>(checked.row);
  check.checked = check.checkable = true;
  TrayMenuItem detail = item("Status:\t\t\t  OK");
  std::get<TrayMenuItem::Item>(detail.row).information = true;
  TrayMenuItem greyed = item("12 more rows not shown");
  std::get<TrayMenuItem::Item>(greyed.row).disabled = true;
  // At 300 characters the text is longer than a one-byte length could express, which ends at 255.
  const std::string long_text(300, 'x');
  Rows routes;
  // Each route copies exactly its own label, the state that the "a copy no longer of its label"
  // change breaks.
  for (int i = 0; i < 3; ++i) {
    const std::string route = "10.0." + std::to_string(i) + ".0/24 via 10.0.0.1";
    routes.push_back(item(route, cmd::Copy{route, cmd::CopyNotice::Route}));
  }
  // The label with the zero byte is given its length, 6, since a plain C string would end after
  // "a". Its command copies just the first three of those bytes.
  return {
      item("Network ID:\t\t  8056c2e21c000001",
           cmd::Copy{"8056c2e21c000001", cmd::CopyNotice::NetworkId}),
      {TrayMenuItem::Separator{}},
      checked,
      detail,
      greyed,
      item("Open SSO Login URL...", cmd::OpenUrl{"https://login.example/?a=1&b=" + long_text}),
      item("Disconnect ", cmd::Disconnect{"8056c2e21c000001"}),
      item("Reconnect", cmd::Reconnect{"8056c2e21c000001", R"({"allowDNS":true})"}),
      item("Forget", cmd::Forget{"8056c2e21c000001"}),
      item("Grant Access", cmd::GrantAccess{}),
      item("Join", cmd::OpenJoin{}),
      item("Chat", cmd::OpenChat{}),
      item("About", cmd::OpenAbout{"1.14.2"}),
      item("Quit", cmd::Quit{}),
      item(std::string("a\0b\xE2\x81\xA8", 6), cmd::Copy{std::string("a\0b", 3)}),
      sub("Managed Routes ", std::move(routes), "routes, 3"),
      sub("Empty", {}),
  };
}

TEST(PackedRows, GivesBackEveryKindOfRowAndCommand) {
  const Rows rows = every_kind();
  const PackedRows packed(rows);
  expect_same(packed.unpack(), rows);
  // Every row at every level: the submenus' own rows and the three routes.
  EXPECT_EQ(packed.count(), rows.size() + 3);
  // Unpacking leaves it as it was.
  expect_same(packed.unpack(), rows);
}

// Each change touches one thing in a fresh menu, so an inequality can be put down to that alone.
// The command's kind, for instance, goes from Disconnect to Forget with the same id.
TEST(PackedRows, EqualOnlyWhenTheRowsShowAndDoTheSame) {
  const PackedRows packed(every_kind());
  EXPECT_EQ(packed, PackedRows(every_kind()));
  struct Change {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*apply)(Rows&);
  };
  const Change changes[] = {
      {"a label", [](Rows& r) { std::get<TrayMenuItem::Item>(r[0].row).label += " "; }},
      {"a tick", [](Rows& r) { std::get<TrayMenuItem::Item>(r[2].row).checked = false; }},
      {"a command's text",
       [](Rows& r) { std::get<TrayMenuItem::Item>(r[6].row).action = cmd::Disconnect{"x"}; }},
      {"a command's kind",
       [](Rows& r) {
         std::get<TrayMenuItem::Item>(r[6].row).action = cmd::Forget{"8056c2e21c000001"};
       }},
      {"a copy no longer of its label",
       [](Rows& r) {
         auto& routes = std::get<TrayMenuItem::Submenu>(r[15].row).children;
         std::get<TrayMenuItem::Item>(routes[0].row).action =
             cmd::Copy{"10.0.0.0/24", cmd::CopyNotice::Route};
       }},
      {"a description",
       [](Rows& r) { std::get<TrayMenuItem::Submenu>(r[15].row).description = ""; }},
      {"a row less", [](Rows& r) { r.pop_back(); }},
  };
  for (const Change& change : changes) {
    // Rebuilt for each case so that changes do not add up.
    Rows rows = every_kind();
    change.apply(rows);
    const PackedRows changed(rows);
    EXPECT_FALSE(changed == packed) << change.what;
    // The changed menu must also unpack to itself, which shows that the packings differ because
    // the change was stored and not because rows were damaged.
    expect_same(changed.unpack(), rows, change.what);
  }
}

}  // namespace
}  // namespace velmora
