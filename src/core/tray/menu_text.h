// Pure helpers of the menu composition: route order and expiry times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct ManagedRoute {
  std::string target;
  std::string gateway;
};

// Stable sort on the gateway alone: gateways with neither "." nor ":" (device
// names) first, then IPv4/IPv6 gateways; ascending bytes within each group.
void sort_routes(std::vector<ManagedRoute>& routes);

// Milliseconds since the epoch as local time, "%Y-%m-%d %H:%M:%S"; absent
// when the time has no local calendar representation.
std::optional<std::string> format_local_time(std::int64_t ms_since_epoch);

}  // namespace velmora
