// Where the message hub listens: the service reports its port in
// "/app/api/webrtc-config"; when it does not, the hub's usual port.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base/json.h"
#include "core/service/service_session.h"

namespace velmora {

inline constexpr std::uint16_t kDefaultHubPort = 9994;

// The low 16 bits of "zuzuvuPort" when `answer` is an object whose
// "zuzuvuPort" is a non-negative integer; kDefaultHubPort otherwise (no
// answer, member absent, negative, fractional or not a number).
std::uint16_t hub_port_from(const std::optional<Json>& answer);

// Asks the service (one GET through the session, on the caller's thread) and applies hub_port_from
// to its answer.
std::uint16_t discover_hub_port(const ServiceSession& service);

}  // namespace velmora
