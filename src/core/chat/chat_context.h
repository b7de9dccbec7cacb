// Everything the chat process knows, in one record that every window
// handler reads and changes on the toolkit's main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/chat/chat_state.h"
#include "core/chat/hub_types.h"
#include "core/chat/message_notices.h"
#include "core/chat/network_choices.h"
#include "core/chat/thread_view.h"
#include "core/service/service_session.h"

namespace velmora {

struct ChatContext {
  ChatContext(HubCommandSender commands_end, HubEventReceiver events_end, ServiceSession service)
      : commands(std::move(commands_end)),
        events(std::move(events_end)),
        client(std::move(service)) {}

  HubCommandSender commands;
  HubEventReceiver events;
  ServiceSession client;                       // synchronised once, at start-up
  std::vector<NetworkChoice> network_choices;  // in combo order
  std::vector<PeerEntry> peers;                // the last directory refresh, sorted by name
  std::string search_text;                     // as typed, untrimmed
  std::optional<std::string> selected_address;
  SessionState conversations;
  bool hub_connected = false;
  std::int32_t network_index = -1;  // -1: none; not checked against the combo
  ThreadViewState thread_view;      // what the conversation view was last given
  MessageNotices notices;           // the bursts of messages the user has not seen
};

// The first peer whose address matches the selected one, ignoring ASCII
// case; none when nothing is selected or it is no longer listed.
std::optional<PeerEntry> selected_peer(const ChatContext& ctx);

// The ID of the chosen network; none when the index lies outside the choices.
std::optional<std::string> selected_network_id(const ChatContext& ctx);

}  // namespace velmora
