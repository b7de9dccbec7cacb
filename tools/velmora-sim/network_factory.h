// Network objects as the service reports them in its "network" list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http_types.h"

namespace velmora_sim {

// A network ID as the service accepts it for a join: 16 hexadecimal digits.
bool is_network_id(std::string_view id);

// A network object with the members every network carries at their usual
// values (MTU, no addresses or routes, no DNS, only managed addresses
// allowed, no login), overlaid with the members of `own`.
Json network_with_defaults(Json own);

// The network the service reports once a join of `id` got its configuration:
// status "OK", a generated name, a device, an Ethernet address, one IPv4 and
// one IPv6 managed address and the route of the managed subnet. Every value is
// derived from the ID (and this node's address), so the same join always
// looks the same. `own_address` is this node's 10-hex-digit address.
Json make_joined_network(const std::string& id, const std::string& own_address);

// What a join looks like before its configuration arrived: no name, no
// addresses, no routes, status "REQUESTING_CONFIGURATION".
Json requesting_configuration_view(const Json& network);

// Applies the option members ("allowManaged", "allowGlobal", "allowDefault",
// "allowDNS") that `body` holds as booleans to `network`. Returns whether any
// option changed; "netconfRevision" is then incremented.
bool apply_options(Json& network, const Json& body);

}  // namespace velmora_sim
