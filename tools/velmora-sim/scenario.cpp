/*
 * Builds the complete starting state for a scenario name as JSON values. make_scenario begins with
 * a bare node status, then either fills in the fixed demo data or generates networks from the
 * numbers in a "big:" name. Both kinds of network pass through network_with_defaults, so the
 * builders here list just the members that matter to them. Nothing is kept between calls: the same
 * name and time give the same scenario.
 */
#include "scenario.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "network_factory.h"

namespace velmora_sim {

namespace {

constexpr const char* OWN_ADDRESS = "7e3a9c51d2";
// Shared by the office network and the demo's hub contact, which must name the same network. The
// login URL in office_network repeats the value as literal text, so change both together.
constexpr const char* OFFICE_ID = "8056c2e21c000001";
// A direct peer with a nickname, who answers chat messages on the office
// network.
constexpr const char* ALICE_ADDRESS = "a1b2c3d4e5";
constexpr const char* ALICE_NICKNAME = "Alice";

Json status_object() {
  return Json{
      {"address", OWN_ADDRESS},
      {"version", "1.14.2"},
      {"versionMajor", 1},
      {"versionMinor", 14},
      {"versionRev", 2},
      {"online", true},
      {"tcpFallbackActive", false},
      {"publicIdentity",
       std::string(OWN_ADDRESS) +
           ":0:5d3f0a7c91b24e68a0c3f5d17e29b84c6a1d0e3f52b7c98e4d16a0f3b5c72e9184a6d0c3b2f5e71a"},
      {"config",
       {{"settings",
         {{"primaryPort", 9993},
          {"portMappingEnabled", true},
          {"allowTcpFallbackRelay", true},
          {"softwareUpdate", "disable"}}}}},
  };
}

// via is a Json rather than a string so that a route without a gateway can pass nullptr, which
// becomes a JSON null.
Json route(const char* target, Json via) {
  return Json{{"target", target}, {"via", via}};
}

// The expiry is fixed when the scenario is built, 3,000,000 ms after epoch_ms. It does not move
// with later requests, so a simulator left running longer than that reports a login time in the
// past.
Json office_network(std::int64_t epoch_ms) {
  // A login that runs out soon, so the tray's warning shows in the demo.
  constexpr std::int64_t fifty_minutes_ms = 50LL * 60 * 1000;
  return network_with_defaults({
      {"id", OFFICE_ID},
      {"name", "office"},
      {"status", "OK"},
      {"type", "PRIVATE"},
      {"mac", "5e:a1:3f:09:c2:7d"},
      {"portDeviceName", "vlmr3xk9a2"},
      {"assignedAddresses",
       Json::array({"10.147.20.37/24", "fd80:56c2:e21c:0:100:7e:3a9c:51d2/88"})},
      {"routes", Json::array({
                     route("10.147.20.0/24", nullptr),
                     route("192.168.50.0/24", "10.147.20.1"),
                     route("fd00:beef::/64", "fd80:56c2:e21c:0:100:7e:3a9c:1"),
                 })},
      {"dns", {{"domain", "office.example.internal"}, {"servers", Json::array({"10.147.20.1"})}}},
      {"allowDNS", true},
      {"ssoEnabled", true},
      {"authenticationURL", "https://login.example.com/sso?net=8056c2e21c000001"},
      {"authenticationExpiryTime", epoch_ms + fifty_minutes_ms},
      {"netconfRevision", 17},
  });
}

Json lab_network() {
  return network_with_defaults({
      {"id", "a09acf02337b57d1"},
      {"name", "lab"},
      {"status", "REQUESTING_CONFIGURATION"},
      {"type", "PRIVATE"},
      {"mac", "6a:d1:8e:44:0b:93"},
      {"portDeviceName", "vlmrq7f2m0"},
  });
}

Json partner_sso_network() {
  return network_with_defaults({
      {"id", "c7d8e9f0a1b2c3d4"},
      {"name", "partner-sso"},
      {"status", "AUTHENTICATION_REQUIRED"},
      {"type", "PUBLIC"},
      {"mac", "b2:6f:10:d5:7a:e8"},
      {"portDeviceName", "vlmr8c1w5t"},
      {"ssoEnabled", true},
      {"authenticationURL", "https://login.example.com/sso?net=c7d8e9f0a1b2c3d4&state=5f2c91"},
      {"netconfRevision", 3},
  });
}

// One flag drives three members: an active path is also preferred and not expired, an inactive one
// is expired and not preferred.
Json peer_path(const char* address, bool active) {
  return Json{{"active", active},    {"expired", !active}, {"address", address},
              {"preferred", active}, {"lastSend", 0},      {"lastReceive", 0}};
}

Json peer(const char* address, const char* role, bool tunneled, int latency, Json paths) {
  return Json{{"address", address}, {"role", role},   {"tunneled", tunneled},
              {"latency", latency}, {"paths", paths}, {"version", "1.14.2"}};
}

// This node itself (in upper case, as the service sometimes spells it), a
// root server, a direct peer, a relayed peer and one that is unreachable.
Json demo_peers() {
  return Json::array({
      peer("7E3A9C51D2", "LEAF", false, 0, Json::array({peer_path("127.0.0.1/9993", true)})),
      peer("62f865ae71", "PLANET", false, 112, Json::array({peer_path("50.7.252.138/9993", true)})),
      peer(ALICE_ADDRESS, "LEAF", false, 14, Json::array({peer_path("192.168.1.23/9993", true)})),
      peer("B0B5EED123", "LEAF", true, 87, Json::array({peer_path("203.0.113.7/443", true)})),
      peer("ca401d0f1e", "LEAF", false, -1, Json::array({peer_path("198.51.100.4/9993", false)})),
  });
}

// Keys are peer addresses spelled as in demo_peers, except this node's own, which is lower case
// here and upper case there. Carol's nickname keeps its surrounding spaces, giving clients
// untrimmed input to cope with.
Json demo_contacts() {
  return Json{
      {ALICE_ADDRESS, {{"nickname", ALICE_NICKNAME}}},
      {"B0B5EED123", {{"nickname", "bob"}}},
      {"ca401d0f1e", {{"nickname", " Carol "}}},
      {OWN_ADDRESS, {{"nickname", "me"}}},
  };
}

struct BigNode {
  unsigned networks = 0;
  unsigned routes = 0;
  unsigned addresses = 0;
};

// "big:N:R:A": N networks, each with R routes and A assigned addresses.
std::optional<BigNode> parse_big_node(std::string_view name) {
  constexpr std::string_view prefix = "big:";
  if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
  name.remove_prefix(prefix.size());
  unsigned values[3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    const char* end = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(name.data(), end, values[i]);
    // from_chars takes no sign or leading space for an unsigned value and reports overflow through
    // ec, so "big:-1:2:3" and "big::2:3" both fail here. The cap of 100000 applies to each number
    // separately and bounds what big_network has to generate.
    if (ec != std::errc() || ptr == name.data() || values[i] > 100000) return std::nullopt;
    name.remove_prefix(static_cast<std::size_t>(ptr - name.data()));
    if (i < 2) {
      if (name.empty() || name.front() != ':') return std::nullopt;
      name.remove_prefix(1);
    }
  }
  // Text left after the third number rejects the name: "big:3:2:5" is accepted, "big:3:2:5x" is
  // not.
  if (!name.empty()) return std::nullopt;
  return BigNode{values[0], values[1], values[2]};
}

// Adds the index to a fixed base, so 255 gives b1600000000000ff. The buffer holds exactly 16
// digits and the terminating null.
std::string hex_id(unsigned n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016llx", 0xb160000000000000ull + n);
  return id;
}

// A generated network of a big node: routes through a gateway on its own
// subnet and addresses spread over it, all derived from its index.
Json big_network(unsigned n, const BigNode& shape) {
  // The index becomes two octets: network 300 gets a = 1, b = 44 and the subnet 10.1.44. From
  // index 65536 on the subnets repeat, while the ID, name and MAC stay distinct.
  const unsigned a = n / 256 % 256, b = n % 256;
  const std::string subnet = "10." + std::to_string(a) + "." + std::to_string(b) + ".";
  Json addresses = Json::array();
  for (unsigned i = 0; i < shape.addresses; ++i) {
    // The host part runs from 1 to 254, which avoids .0 and .255 in the /24. The 255th address
    // starts again at .1, so larger counts contain duplicates.
    addresses.push_back(subnet + std::to_string(i % 254 + 1) + "/24");
  }
  Json routes = Json::array();
  for (unsigned i = 0; i < shape.routes; ++i) {
    const std::string target =
        "172." + std::to_string(16 + i / 256 % 16) + "." + std::to_string(i % 256) + ".0/24";
    routes.push_back(Json{{"target", target}, {"via", subnet + "1"}});
  }
  char mac[18];
  std::snprintf(mac, sizeof mac, "5e:00:00:%02x:%02x:%02x", n >> 16 & 0xFF, a, b);
  return network_with_defaults({
      {"id", hex_id(n)},
      {"name", "net-" + std::to_string(n)},
      {"status", "OK"},
      {"type", "PRIVATE"},
      {"mac", mac},
      {"portDeviceName", "vlmr" + std::to_string(100000 + n)},
      {"assignedAddresses", addresses},
      {"routes", routes},
      {"netconfRevision", 1},
  });
}

}  // namespace

// Callers need this check to notice a mistyped name, since make_scenario accepts it silently.
bool is_known_scenario(std::string_view name) {
  return name == "empty" || name == "demo" || parse_big_node(name).has_value();
}

Scenario make_scenario(std::string_view name, std::int64_t epoch_ms) {
  // The initialisers follow the member order of Scenario. Contacts and peers start as an empty
  // object and an empty array, not null, so "empty" and "big:" scenarios still answer with the
  // right JSON type.
  Scenario scenario{status_object(), {}, Json::object(), Json::array(), std::nullopt};
  if (name == "demo") {
    scenario.networks = {office_network(epoch_ms), lab_network(), partner_sso_network()};
    scenario.contacts = demo_contacts();
    scenario.peers = demo_peers();
    scenario.hub_contact = HubContact{ALICE_ADDRESS, ALICE_NICKNAME, OFFICE_ID};
  } else if (auto shape = parse_big_node(name)) {
    scenario.networks.reserve(shape->networks);
    for (unsigned n = 0; n < shape->networks; ++n) {
      scenario.networks.push_back(big_network(n, *shape));
    }
  }
  return scenario;
}

}  // namespace velmora_sim
