// The only network IDs a request is ever made for, and the request path of
// one: small enough for the tray's menu side, which never sees the client.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// "network/" followed by the percent-encoded ID: an ID can never turn the
// request into one for another endpoint.
std::string network_path(const std::string& network_id);

// Exactly 16 hexadecimal digits: the only network IDs a request is made
// for. A network the service lists under another ID is shown, never acted on.
bool is_network_id(std::string_view text);

}  // namespace velmora
