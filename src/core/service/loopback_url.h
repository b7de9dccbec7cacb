// The URLs the client forms for the local service: "http://127.0.0.1:PORT/"
// and a path for the local API, "ws://127.0.0.1:PORT/?auth=…" for the
// message hub. Built here and read back here, by one set of rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/service/loopback_peer.h"

namespace velmora {

struct LoopbackUrl {
  TcpEndpoint endpoint;
  std::string host;    // "127.0.0.1:PORT", as the Host header carries it
  std::string target;  // the request target, from the first "/" on, exactly as given
};

// Reads `scheme` "://" address ":" port, then the target. The address is a
// loopback IP literal, the port 1 to 65535 in decimal digits; without a
// target the target is "/". Anything else is no URL of ours: absent.
std::optional<LoopbackUrl> parse_loopback_url(std::string_view url, std::string_view scheme);

// base_url (ending with "/") followed by path, without doubling the slash
// when the path itself begins with "/".
std::string join_url(const std::string& base_url, const std::string& path);

// Every byte outside A–Z a–z 0–9 "-" "." "_" "~" as "%" and two upper-case
// hex digits.
std::string percent_encode(const std::string& text);

}  // namespace velmora
