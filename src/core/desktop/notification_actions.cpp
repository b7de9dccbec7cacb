/*
 * Matches an action to its notification's id whichever arrives first, the call's answer or the
 * server's signal. Signals for unknown ids are noted in early_ only between sending and sent, so
 * sent must follow every sending, even for a failed call.
 */
#include "core/desktop/notification_actions.h"

#include <utility>

namespace velmora {

void PendingNotificationActions::sending() {
  sending_ = true;
  early_.clear();
}

PendingNotificationActions::Action PendingNotificationActions::sent(std::optional<std::uint32_t> id,
                                                                    Action action) {
  sending_ = false;
  Early early;
  if (id) {
    if (auto it = early_.find(*id); it != early_.end()) early = it->second;
  }
  // Only one call is out at a time: whatever else was met belongs to other
  // programs' notifications.
  early_.clear();
  if (!id) return {};
  // Checked before closed: when both signals came early, the action still runs.
  if (early.invoked) return action;
  if (!early.closed) kept_[*id] = std::move(action);
  return {};
}

PendingNotificationActions::Action PendingNotificationActions::invoked(std::uint32_t id) {
  if (auto it = kept_.find(id); it != kept_.end()) {
    Action action = std::move(it->second);
    kept_.erase(it);
    return action;
  }
  if (sending_) early_[id].invoked = true;
  return {};
}

void PendingNotificationActions::closed(std::uint32_t id) {
  // An id erased from kept_ needs no early note.
  if (kept_.erase(id) == 0 && sending_) early_[id].closed = true;
}

}  // namespace velmora
