// The actions of notifications already shown, waiting for the server's word.
// The id that "Notify" answers reaches the thread that sent it, while the
// server's ActionInvoked and NotificationClosed signals reach the main
// context: either may be handled first, and an action is not lost when the
// signal wins.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace velmora {

// Not locked: its owner holds a lock around every call.
class PendingNotificationActions {
 public:
  using Action = std::function<void()>;

  // A "Notify" call with an action is about to go out: signals for ids not
  // known yet are remembered until `sent`.
  void sending();

  // That call answered `id` (nothing when it failed). Returns the action
  // when its ActionInvoked came first, to be run now; otherwise keeps it
  // for `invoked`, unless the notification was closed already.
  Action sent(std::optional<std::uint32_t> id, Action action);

  // ActionInvoked for `id`: its action, at most once; empty when none.
  Action invoked(std::uint32_t id);

  // NotificationClosed for `id`: its action can no longer be asked for.
  void closed(std::uint32_t id);

  // How many actions are kept.
  std::size_t size() const { return kept_.size(); }

 private:
  struct Early {
    bool invoked = false;
    bool closed = false;
  };
  std::map<std::uint32_t, Action> kept_;
  std::map<std::uint32_t, Early> early_;  // signals met while a call was out
  bool sending_ = false;
};

}  // namespace velmora
