// Composition of the tray menu from a snapshot set by hand: the rows, their
// labels byte for byte, their order, and the commands they carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

#include "core/base/bidi_isolation.h"
#include "core/tray/compose_menu.h"
#include "core/tray/menu_text.h"
#include "menu_fixture.h"
#include "scoped_env.h"

namespace velmora {
namespace {

using testing::make_snapshot;
using testing::render;

// Sets TZ for one test and restores the previous value.
class ScopedTimeZone {
 public:
  // The zone functions of the C library read TZ when tzset() is called, so the variable is set
  // first, by the member initialiser, and tzset() follows in the body.
  explicit ScopedTimeZone(const char* tz) : env_(std::in_place, "TZ", tz) { tzset(); }
  ~ScopedTimeZone() {
    // Members are destroyed only after the destructor body has run. Ending env_ here puts the old
    // TZ back before tzset() reads it; otherwise the test's zone would stay in force for later
    // tests.
    env_.reset();
    tzset();
  }

 private:
  // Optional only so that the destructor can end it before its own last step.
  std::optional<testing::ScopedEnv> env_;
};

// The rows of the top level only (rendered lines without indentation).
std::string top_level(const std::vector<TrayMenuItem>& rows) {
  // Works on the rendered text: rows of a submenu are indented by two spaces for each level, while
  // a top-level line starts with its marker, so a leading space is enough to drop a nested row.
  std::istringstream lines(render(rows));
  std::string line, out;
  while (std::getline(lines, line)) {
    if (!line.starts_with(" ")) out += line + "\n";
  }
  return out;
}

// The rendered rows of the submenu with this label, indentation removed.
std::string submenu_of(const std::vector<TrayMenuItem>& rows, const std::string& label) {
  // Depth first, and the first submenu with the label wins. Its children are rendered as a list of
  // their own, which is why they come out without indentation. An empty result means either that
  // no submenu has the label or that the matching one has no rows.
  for (const TrayMenuItem& row : rows) {
    if (const auto* sub = std::get_if<TrayMenuItem::Submenu>(&row.row)) {
      if (sub->label == label) return render(sub->children);
      const std::string inner = submenu_of(sub->children, label);
      // A nested match without rows looks like no match here, so the search goes on with the next
      // row.
      if (!inner.empty()) return inner;
    }
  }
  return "";
}

// The text between `after` and the next `before` that follows it.
std::string between(const std::string& text, const std::string& after, const std::string& before) {
  // A marker that is not found comes back as a text naming it. Many cases expect an empty string,
  // and returning "" for a missing marker would let them pass without having looked at anything.
  const auto start = text.find(after);
  if (start == std::string::npos) return "<missing " + after + ">";
  const auto from = start + after.size();
  const auto end = text.find(before, from);
  if (end == std::string::npos) return "<missing " + before + ">";
  return text.substr(from, end - from);
}

// The last rows of the menu whenever the service is reachable. The waiting menu ends with the Quit
// row alone.
const char* const kTail = "* Secure Chat...\n* About \n* Quit Velmora UI \n";

TEST(MenuCompose, WaitingMenuWhenUnreachable) {
  // Three depths of the same trouble: 0 is unreachable only, 1 is also not configured, 2 also has
  // no token. The snapshot still holds a network and a pending join each time, which shows that
  // neither leaks into the waiting menu.
  for (int missing = 0; missing < 3; ++missing) {
    ServiceSnapshot state =
        make_snapshot(R"({"network":[{"id":"a1b2c3d4e5f60718","status":"OK"}]})");
    state.reachable = false;
    if (missing > 0) state.configured = false;
    if (missing == 2) state.has_token = false;
    state.pending_join_ids.push_back("a1b2c3d4e5f60718");

    EXPECT_EQ(render(compose_menu(state)),
              "# Waiting for Velmora system service...\n* Quit Velmora UI \n");
  }
}

// A token missing because of the password dialog's answer: a greyed row
// that says why, and one that asks again. A service that is merely
// unreachable keeps the two rows.
TEST(MenuCompose, AMissingPermissionOffersToAskAgain) {
  struct Case {
    EscalationOutcome why;
    const char* reason;
  } cases[] = {
      {EscalationOutcome::NoAgent, "No authentication agent is running"},
      {EscalationOutcome::Declined, "The password dialog was dismissed"},
      {EscalationOutcome::NotAuthorized, "The password was not accepted"},
      {EscalationOutcome::NotAdministrator, "Only an administrator can grant access"},
      {EscalationOutcome::CopyFailed, "The access token could not be saved"},
  };
  for (const Case& c : cases) {
    ServiceSnapshot state = make_snapshot("{}");
    // All three flags are cleared because the reason is shown for a missing token; permission_wait
    // then chooses the text of the second row.
    state.reachable = state.configured = state.has_token = false;
    state.permission_wait = c.why;
    const auto menu = compose_menu(state);
    EXPECT_EQ(render(menu), std::string("# Waiting for Velmora system service...\n# ") + c.reason +
                                "\n* Grant Access...\n* Quit Velmora UI \n");
    // Row 0 is the waiting line, row 1 the reason and row 2 the Grant Access row. std::get throws
    // if that row is not a plain item, which fails the test.
    EXPECT_EQ(std::get<TrayMenuItem::Item>(menu[2].row).action,
              MenuCommand(menu_command::GrantAccess{}));
  }
  // Offline with a token: the service's fault, not the permission's (the
  // worker gives no reason then).
  ServiceSnapshot offline = make_snapshot("{}");
  offline.reachable = false;
  EXPECT_EQ(render(compose_menu(offline)),
            "# Waiting for Velmora system service...\n* Quit Velmora UI \n");
}

TEST(MenuCompose, EmptyReachableMenu) {
  // The address is a number, not a string, so it is read as empty rather than printed as 7. The
  // two separators at the end stand next to each other because there are no saved networks or
  // login rows to put between them.
  ServiceSnapshot state = make_snapshot(R"({"status":{"address":7}})");
  EXPECT_EQ(render(compose_menu(state)),
            std::string("* My Address:   \n"  // empty address: three spaces after the colon
                        "* Join New Network...\n"
                        "--\n"
                        "# (no networks joined)\n"
                        "--\n"
                        "--\n") +
                kTail);
}

TEST(MenuCompose, RichNetworkShowsEveryRow) {
  // The expiry row is written in local time, so the zone is fixed to make the expected text the
  // same on every machine.
  ScopedTimeZone tz("UTC");
  // Good and bad members are mixed on purpose. "yes" is not a boolean, so that switch stays off;
  // the 3 among the addresses, the route without a target and the bare 5 are skipped; the route
  // whose gateway is null takes the device name, vmr0, and moves ahead of the route with an
  // address.
  ServiceSnapshot state = make_snapshot(R"({
    "status": {"address": "abcdef0123", "version": "1.2.3"},
    "network": [{
      "id": "a1b2c3d4e5f60718", "name": "office", "status": "OK",
      "allowManaged": true, "allowGlobal": false, "allowDefault": "yes", "allowDNS": true,
      "mac": "02:aa:bb:cc:dd:ee", "portDeviceName": "vmr0", "type": "PRIVATE",
      "dns": {"domain": "corp.example"},
      "authenticationExpiryTime": 1741356309000,
      "assignedAddresses": ["10.147.17.5/24", 3, "fd00::5/88"],
      "routes": [{"target": "10.0.0.0/8", "via": "10.1.1.1"}, {"target": "10.1.0.0/16", "via": null},
                 {"via": "10.9.9.9"}, 5]
    }]})");
  // In the rendered text ">" opens a submenu, "--" is a separator, "#" a greyed row, "i" a detail
  // row and "+" a switch that is on. A switch that is off prints as "*", just like an ordinary
  // action, so this text alone cannot show which rows are check rows.
  EXPECT_EQ(render(compose_menu(state)), std::string("* My Address:  abcdef0123 \n"
                                                     "* Join New Network...\n"
                                                     "--\n"
                                                     "--\n"
                                                     "> a1b2c3d4e5f60718\toffice  \n"
                                                     "  * Network ID:\t\t  a1b2c3d4e5f60718\n"
                                                     "  --\n"
                                                     "  + Allow Managed Addresses\n"
                                                     "  * Allow Assignment of Global IPs\n"
                                                     "  * Allow Default Router Override\n"
                                                     "  + Allow DNS Configuration\n"
                                                     "  --\n"
                                                     "  i Ethernet:\t\t\t  02:aa:bb:cc:dd:ee\n"
                                                     "  i Device:\t\t\t  vmr0\n"
                                                     "  i Type:\t\t\t  PRIVATE\n"
                                                     "  i DNS Domain:\t\t  corp.example\n"
                                                     "  --\n"
                                                     "  i Status:\t\t\t  OK\n"
                                                     "  i Auth Expire:\t\t  2025-03-07 14:05:09\n"
                                                     "  --\n"
                                                     "  > Managed Addresses \n"
                                                     "    * 10.147.17.5/24\n"
                                                     "    * fd00::5/88\n"
                                                     "  > Managed Routes \n"
                                                     "    * 10.1.0.0/16 via vmr0\n"
                                                     "    * 10.0.0.0/8 via 10.1.1.1\n"
                                                     "  --\n"
                                                     "  * Disconnect \n"
                                                     "--\n"
                                                     "--\n") +
                                             kTail);
}

TEST(MenuCompose, RowsCarryTheirCommandsAsValues) {
  ServiceSnapshot state = make_snapshot(R"({
    "status": {"address": "abcdef0123", "version": "1.2.3"},
    "network": [{
      "id": "a1b2c3d4e5f60718", "name": "office", "status": "AUTHENTICATION_REQUIRED",
      "authenticationURL": "https://login.example/a", "portDeviceName": "vmr0", "allowDNS": true,
      "assignedAddresses": ["10.147.17.5/24"], "routes": [{"target": "10.0.0.0/8"}]
    }]})");
  // The settings are a string that itself holds JSON. Parsing the outer document removes one level
  // of escaping, and the Reconnect command carries the inner text {"x":1} as it is, not as a
  // parsed object.
  state.saved_networks = Json::parse(
      R"({"b1b2c3d4e5f60718":{"id":"b1b2c3d4e5f60718","name":"old","settings":"{\"x\":1}"}})");
  namespace cmd = menu_command;
  const auto rows = compose_menu(state);
  // A Toggle holds the state the row shows, not the one wanted: allowDNS is true in the answer and
  // so true here, and allowManaged is absent and so false. The opposite is worked out when the
  // command is run. The route has no gateway, so both its label and the copied text name the
  // device. The login address appears twice, in the network's submenu and at the top level, where
  // the label starts with the network ID.
  const std::pair<const char*, MenuCommand> expected[] = {
      {"My Address:  abcdef0123 ", cmd::Copy{"abcdef0123", cmd::CopyNotice::None}},
      {"Join New Network...", cmd::OpenJoin{}},
      {"Network ID:\t\t  a1b2c3d4e5f60718",
       cmd::Copy{"a1b2c3d4e5f60718", cmd::CopyNotice::NetworkId}},
      {"Allow DNS Configuration", cmd::Toggle{"a1b2c3d4e5f60718", "allowDNS", true}},
      {"Allow Managed Addresses", cmd::Toggle{"a1b2c3d4e5f60718", "allowManaged", false}},
      {"Open SSO Login URL...", cmd::OpenUrl{"https://login.example/a"}},
      {"a1b2c3d4e5f60718\tOpen SSO Login URL... ", cmd::OpenUrl{"https://login.example/a"}},
      // Copied without the prefix length; a route as the routing table writes it.
      {"10.147.17.5/24", cmd::Copy{"10.147.17.5", cmd::CopyNotice::Address}},
      {"10.0.0.0/8 via vmr0", cmd::Copy{"10.0.0.0/8 via vmr0", cmd::CopyNotice::Route}},
      {"Disconnect ", cmd::Disconnect{"a1b2c3d4e5f60718"}},
      {"Reconnect", cmd::Reconnect{"b1b2c3d4e5f60718", R"({"x":1})"}},
      {"Forget", cmd::Forget{"b1b2c3d4e5f60718"}},
      {"Secure Chat...", cmd::OpenChat{}},
      {"About ", cmd::OpenAbout{"1.2.3"}},
      {"Quit Velmora UI ", cmd::Quit{}},
  };
  // Labels are looked up at any depth, so each label in the table has to be unique within this
  // menu.
  for (const auto& [label, command] : expected) {
    EXPECT_EQ(testing::command_of(rows, label), command) << label;
  }
  // Composing twice from one snapshot gives the same menu: nothing changed.
  EXPECT_EQ(render(compose_menu(state)), render(rows));
}

// The labels of the check rows, depth first.
void collect_checkable(const std::vector<TrayMenuItem>& rows, std::vector<std::string>& out) {
  // Appends to out in display order, so the caller can compare the order as well as the set.
  // Separators are neither items nor submenus and fall through both branches.
  for (const TrayMenuItem& row : rows) {
    if (const auto* item = std::get_if<TrayMenuItem::Item>(&row.row)) {
      if (item->checkable) out.push_back(item->label);
    } else if (const auto* sub = std::get_if<TrayMenuItem::Submenu>(&row.row)) {
      collect_checkable(sub->children, out);
    }
  }
}

// Panels draw a box beside every check item: only the option switches are
// check rows, whatever their state; details, actions and the rest are plain.
TEST(MenuCompose, OnlyTheOptionSwitchesAreCheckRows) {
  // One switch is on and the other three are absent from the answer, so the result shows that
  // being a check row does not depend on being checked. The address, device and login rows are
  // there as rows that must not be collected.
  ServiceSnapshot state = make_snapshot(R"({
    "status": {"address": "abcdef0123"},
    "network": [{"id": "a1b2c3d4e5f60718", "name": "office", "allowManaged": true,
                 "assignedAddresses": ["10.0.0.1/8"], "portDeviceName": "vmr0",
                 "authenticationURL": "https://login.example", "status": "AUTHENTICATION_REQUIRED"}],
    "saved": []})");
  std::vector<std::string> checkable;
  collect_checkable(compose_menu(state), checkable);
  // Comparing the whole list also fails if any other row becomes checkable.
  EXPECT_EQ(checkable,
            (std::vector<std::string>{"Allow Managed Addresses", "Allow Assignment of Global IPs",
                                      "Allow Default Router Override", "Allow DNS Configuration"}));
}

TEST(MenuCompose, MinimalNetworkTakesTheDefaults) {
  ServiceSnapshot state = make_snapshot(R"({"network":[{"id":"a1b2c3d4e5f60718"}]})");
  // Without a name the label is the ID, the tab and the two closing spaces. The detail rows are
  // all missing, which leaves their two separators side by side, and a missing status reads as
  // REQUESTING_CONFIGURATION. With no address or route arrays, a single separator stands between
  // Status and Disconnect.
  EXPECT_EQ(submenu_of(compose_menu(state), "a1b2c3d4e5f60718\t  "),
            "* Network ID:\t\t  a1b2c3d4e5f60718\n"
            "--\n"
            "* Allow Managed Addresses\n"
            "* Allow Assignment of Global IPs\n"
            "* Allow Default Router Override\n"
            "* Allow DNS Configuration\n"
            "--\n"
            "--\n"
            "i Status:\t\t\t  REQUESTING_CONFIGURATION\n"
            "--\n"
            "* Disconnect \n");
}

// A screen reader hears each network's status with its row, before the
// submenu opens: the row's description is its label and its status row
// without the tabs that line them up.
TEST(MenuCompose, NetworkRowDescribesItsStatus) {
  ServiceSnapshot state =
      make_snapshot(R"({"network":[{"id":"a1b2c3d4e5f60718","name":"office"},)"
                    R"({"id":"b1b2c3d4e5f60718","name":"lab","status":"ACCESS_DENIED"}]})");
  std::vector<std::string> descriptions;
  // The networks are the only submenus at the top level here, because the snapshot has no saved
  // entries, so one description is expected for each network. The tab in the label becomes a space
  // and its two trailing spaces are dropped before the status is added.
  for (const TrayMenuItem& row : compose_menu(state)) {
    if (const auto* sub = std::get_if<TrayMenuItem::Submenu>(&row.row)) {
      descriptions.push_back(sub->description);
    }
  }
  EXPECT_EQ(descriptions,
            (std::vector<std::string>{"a1b2c3d4e5f60718 office, Status: REQUESTING_CONFIGURATION",
                                      "b1b2c3d4e5f60718 lab, Status: ACCESS_DENIED"}));
}

TEST(MenuCompose, DetailRowsFollowTheMemberTypes) {
  const std::string id = R"("id":"a1b2c3d4e5f60718")";
  struct Case {
    std::string members;
    // An empty string is not handled alike for all members: mac and type still give a row with
    // nothing after the label, while the device name and the DNS domain give none. A value of the
    // wrong type gives no row for the members tried here.
    std::string expected;  // the rows between the option rows' separator and Status
  } cases[] = {
      {R"("mac":"")", "i Ethernet:\t\t\t  \n"},
      {R"("mac":5)", ""},
      {R"("portDeviceName":"")", ""},
      {R"("type":"")", "i Type:\t\t\t  \n"},
      {R"("dns":{"domain":""})", ""},
      {R"("dns":{"domain":5})", ""},
      {R"("dns":"corp")", ""},
  };
  for (const Case& c : cases) {
    ServiceSnapshot state = make_snapshot(R"({"network":[{)" + id + "," + c.members + "}]}");
    const std::string rows = submenu_of(compose_menu(state), "a1b2c3d4e5f60718\t  ");
    // The two markers are the separators around the detail rows. With no details they touch, and
    // the text between them is empty.
    EXPECT_EQ(between(rows, "Allow DNS Configuration\n--\n", "--\ni Status"), c.expected)
        << c.members;
  }
}

TEST(MenuCompose, AddressAndRouteSections) {
  struct Case {
    std::string members;
    // The separator depends on the array having elements, not on their being usable: [1,{"a":2}]
    // gives a separator with no submenu below it, while [] gives nothing. Each submenu appears
    // only when at least one of its entries can be shown.
    std::string expected;  // the rows after Status, up to the last separator
  } cases[] = {
      {R"("assignedAddresses":[1,{"a":2}])", "--\n"},
      {R"("assignedAddresses":[])", ""},
      {R"("routes":[])", ""},
      {R"("routes":[{"target":5}])", "--\n"},
      {R"("routes":[{"target":"10.0.0.0/8","via":""}])",
       "--\n> Managed Routes \n  * 10.0.0.0/8 via \n"},
      {R"("assignedAddresses":["10.0.0.1/8"],"routes":[{"target":"0.0.0.0/0","via":"10.0.0.9"}])",
       "--\n> Managed Addresses \n  * 10.0.0.1/8\n> Managed Routes \n  * 0.0.0.0/0 via 10.0.0.9\n"},
      {R"("assignedAddresses":[5],"routes":[{"target":"0.0.0.0/0","via":"10.0.0.9"}])",
       "--\n> Managed Routes \n  * 0.0.0.0/0 via 10.0.0.9\n"},
  };
  for (const Case& c : cases) {
    ServiceSnapshot state =
        make_snapshot(R"({"network":[{"id":"a1b2c3d4e5f60718","status":"X",)" + c.members + "}]}");
    const std::string rows = submenu_of(compose_menu(state), "a1b2c3d4e5f60718\t  ");
    // The closing marker includes the Disconnect row, so a separator that belongs to the address
    // and route section stays in the compared text instead of ending it.
    EXPECT_EQ(between(rows, "i Status:\t\t\t  X\n", "--\n* Disconnect \n"), c.expected)
        << c.members;
  }
}

TEST(MenuCompose, RouteOrderPutsDeviceRoutesFirst) {
  // The null gateway is replaced by the device name before sorting. The route listed second
  // therefore comes first, and it does so even when the device name is empty.
  const auto routes_of = [](const std::string& device) {
    ServiceSnapshot state = make_snapshot(
        R"({"network":[{"id":"a1b2c3d4e5f60718","portDeviceName":")" + device +
        R"(","routes":[{"target":"10.0.0.0/8","via":"10.1.1.1"},{"target":"10.1.0.0/16","via":null}]}]})");
    return submenu_of(compose_menu(state), "Managed Routes ");
  };
  EXPECT_EQ(routes_of("tun0"), "* 10.1.0.0/16 via tun0\n* 10.0.0.0/8 via 10.1.1.1\n");
  EXPECT_EQ(routes_of(""), "* 10.1.0.0/16 via \n* 10.0.0.0/8 via 10.1.1.1\n");

  // The targets are single letters so that the sorted order reads as one word. Two pairs share a
  // gateway, b with g and c with f, to show that the sort is stable.
  std::vector<ManagedRoute> routes = {{"a", "fe80::1"}, {"b", "tun1"},   {"c", "10.0.0.1"},
                                      {"d", ""},        {"e", "tun0"},   {"f", "10.0.0.1"},
                                      {"g", "tun1"},    {"h", "9.9.9.9"}};
  sort_routes(routes);
  std::string order;
  for (const auto& r : routes) order += r.target;
  // Device names (and the empty gateway) first, then addresses; byte order
  // within each group; equal gateways keep their order.
  EXPECT_EQ(order, "debgcfha");
}

TEST(MenuCompose, ExpiryIsFormattedInLocalTime) {
  // The Central European zone is spelled out as a POSIX rule, so no zone database is needed. The
  // sign counts westwards: CET-1 is one hour ahead of UTC. Summer time runs from the last Sunday
  // of March to the last Sunday of October, so 7 March is 14:05:09 plus one hour, and 12:00 UTC on
  // 1 July is shown as 14:00.
  struct Case {
    const char* tz;
    std::int64_t ms;
    const char* expected;
  } cases[] = {
      {"UTC", 1741356309000, "2025-03-07 14:05:09"},
      {"UTC", 1741356309999, "2025-03-07 14:05:09"},  // milliseconds dropped
      {"UTC", 1, "1970-01-01 00:00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1741356309000, "2025-03-07 15:05:09"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1751371200000, "2025-07-01 14:00:00"},  // summer time
  };
  for (const Case& c : cases) {
    ScopedTimeZone tz(c.tz);
    // A time that could not be formatted turns into "-", which matches no expected text, so it
    // fails the comparison instead of reading an empty optional.
    EXPECT_EQ(format_local_time(c.ms).value_or("-"), c.expected) << c.tz << " " << c.ms;
  }
}

TEST(MenuCompose, ExpiryRowOnlyForPositiveIntegers) {
  ScopedTimeZone tz("UTC");
  struct Case {
    // Pasted unquoted into the JSON, so the spelling decides the type: 1741356309000.0 is a
    // floating-point number and the quoted one a string, and neither counts as an integer.
    std::string value;
    // A prefix is enough for the largest value: 9223372036854775807 ms falls in the year
    // 292278994, and the rest of the date is left open.
    std::string row;  // prefix of the expected row, empty for none
  } cases[] = {
      {"0", ""},
      {"-5", ""},
      {"1741356309000.0", ""},
      {"\"1741356309000\"", ""},
      {"18446744073709551615", ""},  // beyond signed 64 bits
      {"1741356309000", "Auth Expire:\t\t  2025-03-07 14:05:09"},
      // The largest value has a calendar date far in the future; no crash.
      {"9223372036854775807", "Auth Expire:\t\t  292278994-"},
  };
  for (const Case& c : cases) {
    ServiceSnapshot state = make_snapshot(
        R"({"network":[{"id":"a1b2c3d4e5f60718","status":"OK","authenticationExpiryTime":)" +
        c.value + "}]}");
    const std::string rows = submenu_of(compose_menu(state), "a1b2c3d4e5f60718\t  ");
    // Absence needs a check of its own: an empty prefix would search for just "i ", which the
    // Status row always satisfies.
    if (c.row.empty()) {
      EXPECT_EQ(rows.find("Auth Expire"), std::string::npos) << c.value;
    } else {
      EXPECT_NE(rows.find("i " + c.row), std::string::npos) << c.value << "\n" << rows;
    }
  }
}

TEST(MenuCompose, SavedPendingAndLoginRows) {
  // The networks are listed out of order and come out sorted by ID. The four differ in their login
  // address: none, a real one, an empty one, and none with another status.
  ServiceSnapshot state = make_snapshot(R"({"network":[
      {"id":"2222222222222222","status":"AUTHENTICATION_REQUIRED"},
      {"id":"1111111111111111","name":"bee","status":"AUTHENTICATION_REQUIRED",
       "authenticationURL":"https://login.example/b"},
      {"id":"0000000000000000","status":"AUTHENTICATION_REQUIRED","authenticationURL":""},
      {"id":"3333333333333333","status":"REQUESTING_CONFIGURATION"}]})");
  // Of these entries only two give rows. 1111111111111111 is still listed by the service, the IDs
  // of 15 and 17 bytes are not 16 bytes long, and 5 is not an object. The entry under "aaaa" is
  // shown by its id member, not by its key, and its name, a number, is left blank.
  state.saved_networks = Json::parse(R"({
      "ffff000000000000": {"id":"ffff000000000000","name":"old","settings":"{}"},
      "1111111111111111": {"id":"1111111111111111","name":"bee","settings":"{}"},
      "short": {"id":"123456789012345","name":"15 bytes"},
      "long": {"id":"12345678901234567","name":"17 bytes"},
      "number": 5,
      "aaaa": {"id":"eeee000000000000","name":7}})");
  // The worker has forgotten a pending ID once the service lists it.
  state.pending_join_ids = {"9999999999999999", "8888888888888888"};

  const auto rows = compose_menu(state);
  EXPECT_EQ(top_level(rows), std::string("* My Address:   \n"
                                         "* Join New Network...\n"
                                         "--\n"
                                         "--\n"
                                         "> 0000000000000000\t  \n"
                                         "> 1111111111111111\tbee  \n"
                                         "> 2222222222222222\t  \n"
                                         "> 3333333333333333\t  \n"
                                         "# 9999999999999999\n"
                                         "# 8888888888888888\n"
                                         "--\n"
                                         "> eeee000000000000\t  \n"
                                         "> ffff000000000000\told  \n"
                                         "--\n"
                                         "* 0000000000000000\tOpen SSO Login URL... \n"
                                         "* 1111111111111111\tOpen SSO Login URL... \n"
                                         "--\n"
                                         "--\n") +
                                 kTail);
  EXPECT_EQ(submenu_of(rows, "ffff000000000000\told  "), "* Reconnect\n* Forget\n");
  // Inside the submenu the label has no ID and no trailing space, unlike the login row at the top
  // level, so the two searches cannot be confused.
  EXPECT_NE(submenu_of(rows, "1111111111111111\tbee  ").find("* Open SSO Login URL...\n"),
            std::string::npos);
  // An empty login address still counts as present and keeps both rows; only a missing member
  // removes them.
  EXPECT_NE(submenu_of(rows, "0000000000000000\t  ").find("* Open SSO Login URL...\n"),
            std::string::npos);
  // No login URL at all: neither login row.
  EXPECT_EQ(submenu_of(rows, "2222222222222222\t  ").find("Open SSO"), std::string::npos);
}

TEST(MenuCompose, EveryTextOfTheServiceIsIsolatedInItsLabel) {
  // Each field opens a right-to-left override that would reverse the rest
  // of its row; every one is shown in its own isolate.
  ServiceSnapshot state = make_snapshot(R"({"status":{"address":"\u202Eaddr"},"network":[
      {"id":"\u202Eid1","name":"\u202Egnp.exe","status":"\u202Estatus","mac":"\u202Emac",
       "portDeviceName":"\u202Edev","type":"\u202Etype","dns":{"domain":"\u202Edom"},
       "assignedAddresses":["\u202E10.0.0.1/24"],
       "routes":[{"target":"\u202E10.1.0.0/16","via":"\u202Egw"}]},
      {"id":"\u05D0\u05D1","name":"\u05D2","status":"AUTHENTICATION_REQUIRED",
       "authenticationURL":"https://login.example/"}]})");
  state.pending_join_ids.push_back("\u202Ejoin");
  // The override takes three bytes in UTF-8, and with the 13 characters after it the ID has
  // exactly 16 bytes, the length a saved entry needs to get a row.
  state.saved_networks =
      Json::parse(R"({"x":{"id":"\u202E123456789abcd","name":"\u202Eold","settings":"{}"}})");
  const auto iso = [](const std::string& text) { return isolate_direction("\u202E" + text); };
  // Letters that are themselves written from right to left need the isolate too, without any
  // override character in the text.
  const std::string hebrew_id = isolate_direction("\u05D0\u05D1");
  const auto rows = compose_menu(state);
  // The fixed words, tabs and spaces stay outside the isolates. A route has two of them, one for
  // the target and one for the gateway, so that neither can move the "via" between them.
  const std::string items[] = {
      "My Address:  " + iso("addr") + " ",
      "Network ID:\t\t  " + iso("id1"),
      "Ethernet:\t\t\t  " + iso("mac"),
      "Device:\t\t\t  " + iso("dev"),
      "Type:\t\t\t  " + iso("type"),
      "DNS Domain:\t\t  " + iso("dom"),
      "Status:\t\t\t  " + iso("status"),
      iso("10.0.0.1/24"),
      iso("10.1.0.0/16") + " via " + iso("gw"),
      iso("join"),
      hebrew_id + "\tOpen SSO Login URL... ",
  };
  for (const std::string& label : items) {
    EXPECT_NE(testing::find_item(rows, label), nullptr) << label << "\n" << render(rows);
  }
  // find_item is used for plain rows; the submenu labels are checked in the rendered top level
  // instead, with the marker and the line end included so that the whole label has to match.
  const std::string submenus[] = {
      iso("id1") + "\t" + iso("gnp.exe") + "  ",
      hebrew_id + "\t" + isolate_direction("\u05D2") + "  ",
      iso("123456789abcd") + "\t" + iso("old") + "  ",
  };
  for (const std::string& label : submenus) {
    EXPECT_NE(top_level(rows).find("> " + label + "\n"), std::string::npos) << label;
  }
}

TEST(MenuCompose, PendingOnlyReplacesTheNoNetworksRow) {
  ServiceSnapshot state = make_snapshot(R"({})");
  // No network is joined, but the greyed ID takes the place of the "(no networks joined)" row: the
  // list is not empty as long as a join is pending.
  state.pending_join_ids.push_back("a1b2c3d4e5f60718");
  EXPECT_EQ(top_level(compose_menu(state)), std::string("* My Address:   \n"
                                                        "* Join New Network...\n"
                                                        "--\n"
                                                        "# a1b2c3d4e5f60718\n"
                                                        "--\n"
                                                        "--\n") +
                                                kTail);
}

TEST(MenuCompose, NetworkResourceThatIsNotAnArray) {
  // An object where a list is expected is read as no networks, even though it has a valid id
  // member.
  ServiceSnapshot state = make_snapshot(R"({"network":{"id":"a1b2c3d4e5f60718"}})");
  EXPECT_NE(render(compose_menu(state)).find("# (no networks joined)\n"), std::string::npos);
}

TEST(MenuCompose, AnAnswerThatCouldNotBeReadIsNoEmptyList) {
  // Before any good answer of the network list: said so, never "(no
  // networks joined)"; pending joins are still listed.
  ServiceSnapshot state = make_snapshot(R"({"status":{"address":"abcdef0123"}})");
  // Set by hand, with no "network" member in the snapshot, to stand for a first answer that could
  // not be read.
  state.unreadable = true;
  state.pending_join_ids.push_back("a1b2c3d4e5f60718");
  // The pending ID comes before the message. The address is plain left-to-right text, which
  // isolate_direction returns unchanged, so this is the same row as in the tests that write the
  // address directly.
  EXPECT_EQ(top_level(compose_menu(state)),
            std::string("* My Address:  " + isolate_direction("abcdef0123") +
                        " \n"
                        "* Join New Network...\n"
                        "--\n"
                        "# a1b2c3d4e5f60718\n"
                        "# Velmora: the service's answer could not be read\n"
                        "--\n"
                        "--\n") +
                kTail);
}

}  // namespace
}  // namespace velmora
