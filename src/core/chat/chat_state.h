// What the chat process holds about contacts and conversations: the contact
// entries, the message threads keyed by peer, and the rules that search the
// contacts and tell whether a peer is reachable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// A conversation keeps its latest messages only, up to this many and this
// many bytes of names and bodies (its newest message is always kept), so
// that a peer flooding it cannot take the process's memory.
inline constexpr std::size_t kConversationBound = 10'000;
inline constexpr std::size_t kConversationByteBound = 16 << 20;

using Thread = std::deque<ChatMessage>;

struct Conversation {
  Thread messages;            // arrival order, the oldest first
  std::size_t bytes = 0;      // of the names and bodies in `messages`
  std::uint64_t serial = 0;   // tells this conversation from every other of its SessionState
  std::uint64_t dropped = 0;  // messages dropped from the front so far
};

struct SessionState {
  // Peer key (the lowercased address) → its conversation.
  std::unordered_map<std::string, Conversation> threads;

  // The conversation of `peer`, keyed by its lowercase; an absent one is
  // created empty first.
  Conversation& thread_for(std::string_view peer);
  // The conversation of `peer`, none when it has none; creates nothing.
  const Conversation* find(std::string_view peer) const;
  // Appends to the conversation of `peer` and drops its oldest messages
  // beyond the bounds; true when some were dropped.
  bool append(std::string_view peer, ChatMessage message);

 private:
  std::uint64_t last_serial_ = 0;
};

// The key of a peer's conversation: the Unicode lowercase of its address.
std::string peer_key(std::string_view peer);

// Copies of the entries whose name, address or detail contains the trimmed,
// lowercased query, in input order; every entry for a blank query.
std::vector<PeerEntry> filter_peers(const std::vector<PeerEntry>& peers, std::string_view query);

// Whether two addresses are the same, ignoring ASCII letter case.
bool same_address(std::string_view a, std::string_view b);

// A peer is online when one of its "paths" is active and not expired.
bool peer_is_online(const Json& peer);

}  // namespace velmora
