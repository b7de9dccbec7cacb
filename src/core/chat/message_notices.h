// What a new chat message tells the user beyond the conversation view: a
// screen reader hears a message of the conversation in front of the user;
// a message the user does not see raises one desktop notification per
// contact and burst.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/chat/chat_state.h"

namespace velmora {

class MessageNotices {
 public:
  // A burst of a contact's messages ends after this long without one, or
  // when the user has the contact's conversation in front of them.
  static constexpr std::int64_t kBurstQuietMs = 60'000;

  // A message from `contact` arrived at `now_ms` (a clock that never jumps)
  // while its conversation was not in front of the user: true when it opens
  // a burst, so that a notification is due.
  bool arrived_unseen(const std::string& contact, std::int64_t now_ms);
  // The user has the contact's conversation in front of them: the burst
  // ends, the next unseen message notifies again.
  void seen(const std::string& contact);
  // Every burst ends (the conversations were cleared).
  void clear() { last_unseen_.clear(); }

 private:
  std::unordered_map<std::string, std::int64_t> last_unseen_;  // contact → last message
};

// "New message from {contact} on {network}", each name isolated.
std::string new_message_notice(const std::string& contact_name, const std::string& network_name);

// What a screen reader says of a message of the conversation shown:
// "{sender}: {body}".
std::string message_announcement(const ChatMessage& message);

}  // namespace velmora
