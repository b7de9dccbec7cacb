#include "core/chat/message_notices.h"

#include "core/base/bidi_isolation.h"
#include "core/base/i18n.h"

namespace velmora {

bool MessageNotices::arrived_unseen(const std::string& contact, std::int64_t now_ms) {
  const auto [it, first] = last_unseen_.try_emplace(contact, now_ms);
  if (first) return true;
  const bool opens = now_ms - it->second >= kBurstQuietMs;
  it->second = now_ms;
  return opens;
}

void MessageNotices::seen(const std::string& contact) {
  last_unseen_.erase(contact);
}

std::string new_message_notice(const std::string& contact_name, const std::string& network_name) {
  // TRANSLATORS: a notification; the contact's name, then the network's name.
  return fill(_("New message from {} on {}"),
              {isolate_direction(contact_name), isolate_direction(network_name)});
}

std::string message_announcement(const ChatMessage& message) {
  // TRANSLATORS: what a screen reader says of a new message: the sender's
  // name, then the message.
  return fill(_("{}: {}"), {isolate_direction(message.sender_name), message.body});
}

}  // namespace velmora
