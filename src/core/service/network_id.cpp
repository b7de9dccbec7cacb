#include "core/service/network_id.h"

#include "core/service/loopback_url.h"

namespace velmora {

std::string network_path(const std::string& network_id) {
  return "network/" + percent_encode(network_id);
}

bool is_network_id(std::string_view text) {
  return text.size() == 16 &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace velmora
