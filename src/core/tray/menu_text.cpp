/*
 * Orders route rows by the kind of their gateway and turns instants in milliseconds into local
 * calendar text. The functions share no state and can be called in any order.
 */
#include "core/tray/menu_text.h"

#include <algorithm>
#include <ctime>

namespace velmora {
namespace {

bool is_address_gateway(const std::string& gateway) {
  return gateway.find_first_of(".:") != std::string::npos;
}

}  // namespace

void sort_routes(std::vector<ManagedRoute>& routes) {
  std::stable_sort(routes.begin(), routes.end(), [](const ManagedRoute& a, const ManagedRoute& b) {
    const bool a_address = is_address_gateway(a.gateway);
    const bool b_address = is_address_gateway(b.gateway);
    if (a_address != b_address) return !a_address;
    return a.gateway < b.gateway;
  });
}

std::optional<std::string> format_local_time(std::int64_t ms_since_epoch) {
  // Floor division, so a negative instant is not rounded towards 1970.
  std::int64_t seconds = ms_since_epoch / 1000;
  // For -1500 the division truncates to -1 with remainder -500, so the second becomes -2.
  if (ms_since_epoch % 1000 < 0) --seconds;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  if (n == 0) return std::nullopt;
  return std::string(buf, n);
}

}  // namespace velmora
