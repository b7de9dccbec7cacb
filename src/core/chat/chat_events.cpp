#include "core/chat/chat_events.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {
namespace {

// Events between two looks at the clock: a few microseconds of work.
constexpr int kEventsPerClockCheck = 32;

// Contact addresses are ASCII, so comparing them without ASCII case is
// comparing their lowercase.
bool is_contact(const ChatContext& ctx, const std::string& key) {
  return std::any_of(ctx.peers.begin(), ctx.peers.end(),
                     [&](const PeerEntry& peer) { return same_address(peer.address, key); });
}

HubEventEffect take_incoming(ChatContext& ctx, const ChatIncoming& message,
                             std::vector<MessageArrival>* arrivals) {
  const std::optional<std::string> network_id = selected_network_id(ctx);
  if (!network_id || *network_id != message.network_id) return {};
  std::string key = peer_key(message.sender_id);
  if (!is_contact(ctx, key)) return {};
  ChatMessage taken{message.sender_name, message.body, message.at_ms};
  if (arrivals != nullptr) arrivals->push_back({key, taken});
  ctx.conversations.append(key, std::move(taken));
  const bool shown = ctx.selected_address && same_address(*ctx.selected_address, key);
  return {false, shown};
}

}  // namespace

HubEventEffect apply_hub_event(ChatContext& ctx, const HubEvent& event,
                               std::vector<MessageArrival>* arrivals) {
  return std::visit(
      [&](const auto& e) -> HubEventEffect {
        using Event = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Event, HubConnected>) {
          ctx.hub_connected = true;
          if (const std::optional<std::string> network_id = selected_network_id(ctx)) {
            ctx.commands.send(HubRegister{ctx.client.self_address(), *network_id});
          }
          return {true, false};
        } else if constexpr (std::is_same_v<Event, HubDisconnected>) {
          ctx.hub_connected = false;
          return {true, false};
        } else {
          return take_incoming(ctx, e, arrivals);
        }
      },
      event);
}

DrainResult drain_hub_events(ChatContext& ctx, std::chrono::steady_clock::duration budget,
                             std::size_t most) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  DrainResult result;
  for (std::size_t applied = 1;; ++applied) {
    std::optional<HubEvent> event = ctx.events.try_recv();
    if (!event) return result;
    result.effect |= apply_hub_event(ctx, *event, &result.arrivals);
    result.applied = applied;
    if (applied == most ||
        (applied % kEventsPerClockCheck == 0 && std::chrono::steady_clock::now() >= deadline)) {
      result.more = true;
      return result;
    }
  }
}

}  // namespace velmora
