#include "core/chat/hub_port.h"

namespace velmora {

std::uint16_t hub_port_from(const std::optional<Json>& answer) {
  if (!answer) return kDefaultHubPort;
  const Json* port = member(*answer, "zuzuvuPort");
  if (port == nullptr || !port->is_number_integer()) return kDefaultHubPort;
  // Non-negative integers are read as unsigned, also those past the signed
  // 64-bit range; a signed value can still come from code.
  std::uint64_t value = 0;
  if (port->is_number_unsigned()) {
    value = port->get<std::uint64_t>();
  } else {
    const auto signed_value = port->get<std::int64_t>();
    if (signed_value < 0) return kDefaultHubPort;
    value = static_cast<std::uint64_t>(signed_value);
  }
  return static_cast<std::uint16_t>(value & 0xFFFFU);
}

std::uint16_t discover_hub_port(const ServiceSession& service) {
  // The client joins this to its base URL without doubling the slash, so the
  // request goes to "app/api/webrtc-config" below the service's root.
  return hub_port_from(service.get_json("/app/api/webrtc-config"));
}

}  // namespace velmora
