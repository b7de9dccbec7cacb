// What the chat window and the hub worker say to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/chat/channel.h"

namespace velmora {

struct HubRegister {
  std::string address;  // this node's own address
  std::string network_id;
};
struct HubSend {
  std::string network_id;
  std::string target_id;  // the recipient's address
  std::string sender_name;
  std::string body;
};
struct HubShutdown {};
using HubCommand = std::variant<HubRegister, HubSend, HubShutdown>;

struct ChatIncoming {
  std::string network_id;
  std::string sender_id;  // lowercased by the worker
  std::string sender_name;
  std::string body;
  std::int64_t at_ms = 0;
};
struct HubConnected {};
struct HubDisconnected {};
using HubEvent = std::variant<HubConnected, HubDisconnected, ChatIncoming>;

// How much the event channel holds before the hub worker waits for the
// window: events, and bytes of the messages' strings.
inline constexpr std::size_t kHubEventChannelItems = 4096;
inline constexpr std::size_t kHubEventChannelBytes = 16 << 20;

// The bytes an event holds in its strings.
inline std::size_t hub_event_bytes(const HubEvent& event) {
  const auto* message = std::get_if<ChatIncoming>(&event);
  if (message == nullptr) return 0;
  return message->network_id.size() + message->sender_id.size() + message->sender_name.size() +
         message->body.size();
}

using HubCommandSender = Sender<HubCommand>;
using HubCommandReceiver = Receiver<HubCommand>;
using HubEventSender = Sender<HubEvent>;
using HubEventReceiver = Receiver<HubEvent>;

}  // namespace velmora
