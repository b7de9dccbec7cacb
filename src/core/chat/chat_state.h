// What the chat process holds about contacts and conversations: the contact
// entries, the message threads keyed by peer, and the rules that search the
// contacts and tell whether a peer is reachable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/json.h"

namespace velmora {

struct PeerEntry {
  std::string address;  // 10 bytes, lowercase
  std::string name;     // nickname, or the address
  std::string detail;   // "address · role · latency · state"

  friend bool operator==(const PeerEntry&, const PeerEntry&) = default;
};

struct ChatMessage {
  std::string sender_name;
  std::string body;
  std::int64_t at_ms = 0;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

struct SessionState {
  // Peer key (the lowercased address) → its messages in arrival order.
  std::unordered_map<std::string, std::vector<ChatMessage>> threads;

  // The thread of `peer`, keyed by its lowercase; an absent thread is
  // created empty first.
  std::vector<ChatMessage>& thread_for(std::string_view peer);
};

// Copies of the entries whose name, address or detail contains the trimmed,
// lowercased query, in input order; every entry for a blank query.
std::vector<PeerEntry> filter_peers(const std::vector<PeerEntry>& peers, std::string_view query);

// Whether two addresses are the same, ignoring ASCII letter case.
bool same_address(std::string_view a, std::string_view b);

// A peer is online when one of its "paths" is active and not expired.
bool peer_is_online(const Json& peer);

}  // namespace velmora
