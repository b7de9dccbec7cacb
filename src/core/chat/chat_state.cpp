/*
 * Keeps conversations by peer and answers questions about the contact list. Conversation lookups
 * and searches compare text in Unicode lowercase through lowered, while same_address folds ASCII
 * letters only. append holds each conversation within a message and a byte bound by dropping its
 * oldest messages.
 */
#include "core/chat/chat_state.h"

#include "core/base/text.h"

namespace velmora {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Unicode lowercase; plain ASCII text (addresses, most names) skips GLib's
// conversion, where a search over many contacts otherwise spends most of
// its time.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The first non-ASCII byte discards the partly lowered copy and converts the whole original
    // text.
    if (static_cast<unsigned char>(c) >= 0x80) return utf8_lower(text);
    c = ascii_lower(c);
  }
  return out;
}

bool contains(std::string_view text, const std::string& key) {
  return lowered(text).find(key) != std::string::npos;
}

}  // namespace

std::string peer_key(std::string_view peer) {
  return lowered(peer);
}

Conversation& SessionState::thread_for(std::string_view peer) {
  auto [it, created] = threads.try_emplace(lowered(peer));
  // Only a new thread draws a serial; later lookups in another letter case, such as AbC after abc,
  // find the same thread and number.
  if (created) it->second.serial = ++last_serial_;
  return it->second;
}

const Conversation* SessionState::find(std::string_view peer) const {
  const auto it = threads.find(lowered(peer));
  return it == threads.end() ? nullptr : &it->second;
}

bool SessionState::append(std::string_view peer, ChatMessage message) {
  Conversation& conversation = thread_for(peer);
  // Sizes must be read before the move below empties the message, and the drop loop must subtract
  // the same two sizes to keep the total right.
  conversation.bytes += message.sender_name.size() + message.body.size();
  conversation.messages.push_back(std::move(message));
  bool dropped = false;
  // The newest message survives even if it alone exceeds the byte bound.
  while (conversation.messages.size() > kConversationBound ||
         (conversation.bytes > kConversationByteBound && conversation.messages.size() > 1)) {
    const ChatMessage& oldest = conversation.messages.front();
    conversation.bytes -= oldest.sender_name.size() + oldest.body.size();
    conversation.messages.pop_front();
    ++conversation.dropped;
    dropped = true;
  }
  return dropped;
}

std::vector<PeerEntry> filter_peers(const std::vector<PeerEntry>& peers, std::string_view query) {
  // The query " AB " becomes "ab" and matches the name Cabin; a blank query keeps the full list.
  const std::string key = lowered(trim_unicode_whitespace(query));
  if (key.empty()) return peers;
  std::vector<PeerEntry> kept;
  for (const PeerEntry& peer : peers) {
    if (contains(peer.name, key) || contains(peer.address, key) || contains(peer.detail, key)) {
      kept.push_back(peer);
    }
  }
  return kept;
}

bool same_address(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool peer_is_online(const Json& peer) {
  const Json* paths = member(peer, "paths");
  if (paths == nullptr || !paths->is_array()) return false;
  for (const Json& path : *paths) {
    const Json* active = member(path, "active");
    const Json* expired = member(path, "expired");
    // A missing or non-boolean flag counts as false, so a path with active true and no expired
    // member makes the peer online.
    const bool is_active = active != nullptr && active->is_boolean() && active->get<bool>();
    const bool is_expired = expired != nullptr && expired->is_boolean() && expired->get<bool>();
    if (is_active && !is_expired) return true;
  }
  return false;
}

}  // namespace velmora
