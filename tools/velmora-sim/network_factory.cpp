/*
 * Builds and edits network objects as JSON without keeping any state. make_joined_network hashes
 * the network ID, cuts the generated values out of that hash and lays them over the defaults from
 * network_with_defaults. requesting_configuration_view derives the earlier stage from a finished
 * network, and apply_options changes a network in place.
 */
#include "network_factory.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace velmora_sim {

namespace {

constexpr std::array<const char*, 4> OPTION_NAMES = {"allowManaged", "allowGlobal", "allowDefault",
                                                     "allowDNS"};

// FNV-1a: a stable spread of the ID's bits for the generated values.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Iterating as unsigned char keeps bytes above 0x7f from being sign-extended into the upper bits
  // of the hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Index 0 is the lowest byte; the index must stay within 0 to 7, as a shift by 64 is undefined.
unsigned byte_of(std::uint64_t hash, int index) {
  return static_cast<unsigned>((hash >> (8 * index)) & 0xff);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string mac_for(std::uint64_t hash) {
  // Locally administered, unicast: the low two bits of the first byte are 10.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x",
                (byte_of(hash, 0) & 0xfc) | 0x02, byte_of(hash, 1), byte_of(hash, 2),
                byte_of(hash, 3), byte_of(hash, 4), byte_of(hash, 5));
  return text;
}

std::string device_for(std::uint64_t hash) {
  static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = "vlmr";
  // Takes base-36 digits, lowest first: a hash of 37 would give "110000".
  for (int i = 0; i < 6; ++i) {
    name += DIGITS[hash % 36];
    hash /= 36;
  }
  return name;
}

// An RFC 4193 unique local address: "fd", the network ID, four zero digits,
// the node address; the first 88 bits are the network's prefix.
std::string ipv6_for(const std::string& id, const std::string& own_address) {
  // 2 + 16 + 4 + 10 digits fill eight groups of four exactly, so the ID must have 16 digits and
  // the address 10.
  const std::string digits = "fd" + lower(id) + "0000" + own_address;
  std::string text;
  for (std::size_t group = 0; group < 8; ++group) {
    std::string part = digits.substr(group * 4, 4);
    // Drops leading zeros but keeps the last digit, so "00ab" becomes "ab" and "0000" becomes "0".
    part.erase(0, std::min(part.find_first_not_of('0'), part.size() - 1));
    if (group > 0) text += ':';
    text += part;
  }
  return text + "/88";
}

}  // namespace

bool is_network_id(std::string_view id) {
  if (id.size() != 16) return false;
  for (unsigned char c : id) {
    if (!std::isxdigit(c)) return false;
  }
  return true;
}

Json network_with_defaults(Json own) {
  Json network{
      {"mtu", 2800},
      {"portError", 0},
      {"bridge", false},
      {"broadcastEnabled", true},
      {"assignedAddresses", Json::array()},
      {"routes", Json::array()},
      {"dns", {{"domain", ""}, {"servers", Json::array()}}},
      {"allowManaged", true},
      {"allowGlobal", false},
      {"allowDefault", false},
      {"allowDNS", false},
      {"ssoEnabled", false},
      {"authenticationURL", ""},
      {"authenticationExpiryTime", 0},
      {"netconfRevision", 0},
  };
  // Replaces whole top-level members: a "dns" in `own` must bring both its domain and its servers.
  network.update(own);
  return network;
}

Json make_joined_network(const std::string& id, const std::string& own_address) {
  const std::uint64_t hash = fnv1a(id);
  // Bytes 6 and 7 pick the subnet; mac_for uses bytes 0 to 5.
  const unsigned a = byte_of(hash, 6), b = byte_of(hash, 7);
  // Yields 2 to 253, which avoids .0, .1 and .255; a byte of 255 gives 2 + 3 = 5.
  const unsigned host = 2 + byte_of(fnv1a(own_address), 0) % 252;
  const std::string subnet = "10." + std::to_string(a) + "." + std::to_string(b) + ".";
  // An address of another length is replaced by zeros to keep the digit count ipv6_for needs.
  const std::string address = own_address.size() == 10 ? lower(own_address) : "0000000000";
  return network_with_defaults({
      {"id", id},
      {"name", "network-" + lower(id.substr(id.size() >= 4 ? id.size() - 4 : 0))},
      {"status", "OK"},
      {"type", "PRIVATE"},
      {"mac", mac_for(hash)},
      {"portDeviceName", device_for(hash)},
      {"assignedAddresses",
       Json::array({subnet + std::to_string(host) + "/24", ipv6_for(id, address)})},
      {"routes", Json::array({Json{{"target", subnet + "0/24"}, {"via", nullptr}}})},
      {"netconfRevision", 1},
  });
}

Json requesting_configuration_view(const Json& network) {
  // Works on a copy, so the caller's network keeps its configuration; members not reset here, such
  // as the MAC address and the options, show through.
  Json view = network;
  view["status"] = "REQUESTING_CONFIGURATION";
  view["name"] = "";
  view["assignedAddresses"] = Json::array();
  view["routes"] = Json::array();
  view["netconfRevision"] = 0;
  return view;
}

bool apply_options(Json& network, const Json& body) {
  if (!body.is_object() || !network.is_object()) return false;
  bool changed = false;
  for (const char* name : OPTION_NAMES) {
    auto it = body.find(name);
    if (it == body.end() || !it->is_boolean()) continue;
    auto current = network.find(name);
    // An option the network lacks counts as changed, even when set to false.
    if (current == network.end() || *current != *it) {
      network[name] = *it;
      changed = true;
    }
  }
  // One call raises the revision by one however many options changed: 1 becomes 2 after two
  // changes. A missing or non-integer revision counts as 0.
  if (changed) {
    auto revision = network.find("netconfRevision");
    const bool counted = revision != network.end() && revision->is_number_integer();
    network["netconfRevision"] = (counted ? revision->get<std::int64_t>() : 0) + 1;
  }
  return changed;
}

}  // namespace velmora_sim
