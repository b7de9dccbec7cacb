/*
 * Looks up the chat's current selections, giving none when the stored address or index matches
 * nothing.
 */
#include "core/chat/chat_context.h"

namespace velmora {

std::optional<PeerEntry> selected_peer(const ChatContext& ctx) {
  if (!ctx.selected_address) return std::nullopt;
  for (const PeerEntry& peer : ctx.peers) {
    if (same_address(peer.address, *ctx.selected_address)) return peer;
  }
  return std::nullopt;
}

std::optional<std::string> selected_network_id(const ChatContext& ctx) {
  // The negative test must come first: cast to size_t, -1 would become a huge number.
  if (ctx.network_index < 0 ||
      static_cast<std::size_t>(ctx.network_index) >= ctx.network_choices.size()) {
    return std::nullopt;
  }
  return ctx.network_choices[static_cast<std::size_t>(ctx.network_index)].first;
}

}  // namespace velmora
