// What the hub worker's events change in the chat's state, decided apart
// from the window: the window redraws only what it is told changed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/chat/chat_context.h"

namespace velmora {

struct HubEventEffect {
  bool connection_changed = false;    // Send and the compose box may change
  bool shown_thread_changed = false;  // the selected contact's conversation grew

  HubEventEffect& operator|=(const HubEventEffect& other) {
    connection_changed = connection_changed || other.connection_changed;
    shown_thread_changed = shown_thread_changed || other.shown_thread_changed;
    return *this;
  }
};

// A message taken into a contact's conversation.
struct MessageArrival {
  std::string contact;  // the contact's address (lowercase)
  ChatMessage message;
};

// Applies one event:
// - Connected: the hub is connected, and this node registers on the
//   selected network, if any;
// - Disconnected: the hub is not connected;
// - Incoming: a message for the selected network from a listed contact is
//   appended to that contact's conversation. Any other message is dropped:
//   one from a sender that is not a contact could never be shown, as the
//   contact list changes only with a directory refresh, which clears every
//   conversation.
// When `arrival` is given, a message taken is also copied there.
HubEventEffect apply_hub_event(ChatContext& ctx, const HubEvent& event,
                               std::vector<MessageArrival>* arrivals = nullptr);

struct DrainResult {
  HubEventEffect effect;                 // of every event applied
  std::size_t applied = 0;               // events applied
  bool more = false;                     // stopped for the budget, events may be left
  std::vector<MessageArrival> arrivals;  // in the order they came
};

// Applies the queued events in order until the channel is empty, `budget`
// has passed or `most` events were applied, so that a flood of events holds
// the caller for no longer than that (plus the time to look at the clock
// every few events), and what they change stays small enough to draw at
// once.
DrainResult drain_hub_events(ChatContext& ctx, std::chrono::steady_clock::duration budget,
                             std::size_t most);

}  // namespace velmora
