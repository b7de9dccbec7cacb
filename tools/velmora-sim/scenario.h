// Named starting states of the stand-in service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_types.h"
#include "hub_state.h"

namespace velmora_sim {

struct Scenario {
  Json status;                 // the answer to GET status, without "clock"
  std::vector<Json> networks;  // joined networks, in list order
  Json contacts;               // object keyed by peer address
  Json peers;                  // array of peer objects
  // A contact that answers chat messages sent to it through the hub.
  std::optional<HubContact> hub_contact;
};

bool is_known_scenario(std::string_view name);

// "empty": this node's status only. "demo": three networks (one OK with
// addresses, routes, DNS and a login that expires in the future, one still
// requesting its configuration, one waiting for a single-sign-on login) and a
// handful of contacts and peers, of which Alice answers chat messages on the
// office network. `epoch_ms` is the current wall clock, for the
// times that must lie in the future. "big:N:R:A": a big node of N generated
// networks (IDs b160000000000000 upwards, names net-0 upwards), each with R
// routes and A assigned addresses, for measuring the tray at scale. Unknown
// names give the empty scenario.
Scenario make_scenario(std::string_view name, std::int64_t epoch_ms);

}  // namespace velmora_sim
