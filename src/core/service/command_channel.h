// What the tray's main thread (menu actions, notification actions) and the
// Join runner ask of the service worker, which alone holds the client: a
// bounded first-in-first-out channel of commands, and three wishes that
// coalesce (a fresh state, a synchronisation seen, a publication again).
// Sending never waits: a full channel drops the command with one line on
// standard error, so a worker stuck on a hung service never stalls the
// menu. The worker sleeps in wait_until, which a send ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

namespace service_command {

// Option `member` of network `id` set to `value` (the opposite of what the
// row showed): the switch shows `value` until the service was seen to take it.
struct SetOption {
  std::string id;
  std::string member;
  bool value = false;
  bool operator==(const SetOption&) const = default;
};
// Leave network `id`; the worker saves it (its settings as it lists them
// when the command arrives) so that it can be joined again.
struct Disconnect {
  std::string id;
  bool operator==(const Disconnect&) const = default;
};
// Join a saved network again with its saved settings (the POST's body).
struct Reconnect {
  std::string id;
  std::string settings;
  bool operator==(const Reconnect&) const = default;
};
struct Forget {
  std::string id;
  bool operator==(const Forget&) const = default;
};
// Join network `id` (the Join window's answer): a pending row until the
// service lists it.
struct Join {
  std::string id;
  bool operator==(const Join&) const = default;
};
// Try Again / Grant Access: the next configuration may ask for the token.
struct AskForToken {
  bool operator==(const AskForToken&) const = default;
};

}  // namespace service_command

using ServiceCommand = std::variant<service_command::SetOption, service_command::Disconnect,
                                    service_command::Reconnect, service_command::Forget,
                                    service_command::Join, service_command::AskForToken>;

// How many commands wait at most: far more than a person clicks while the
// worker waits out one hung exchange.
inline constexpr std::size_t kCommandChannelCapacity = 64;

class CommandChannel {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CommandChannel(std::size_t capacity = kCommandChannelCapacity) : capacity_(capacity) {}

  // Queues `command` and wakes the worker; false (and one line on standard
  // error) when the channel is full and the command was dropped.
  bool send(ServiceCommand command);
  // The menu is about to be shown: synchronise at once unless the last
  // synchronisation began less than kFreshEnoughMs ago.
  void want_fresh_state();
  // The same, and publish after the next synchronisation even when nothing
  // changed: the tray wants to see a poll made from now on.
  void want_sync_seen();
  // Publish the current state again (the menu is composed anew from it),
  // unless a snapshot newer than number `composed` was published meanwhile:
  // the loop composes that one anew anyway. Without a number, always.
  void publish_again(std::uint64_t composed = kAlwaysPublish);
  static constexpr std::uint64_t kAlwaysPublish = UINT64_MAX;

  struct Batch {
    std::vector<ServiceCommand> commands;
    bool fresh_state = false;
    bool sync_seen = false;
    bool publish_again = false;
    // Requests merged: one published after this number answers them all.
    std::uint64_t publish_again_after = kAlwaysPublish;
    bool empty() const { return commands.empty() && !fresh_state && !sync_seen && !publish_again; }
  };
  // Everything sent since the last take, without waiting.
  Batch take();
  // The same, waiting until something is sent or `deadline` passes.
  Batch wait_until(Clock::time_point deadline);

 private:
  Batch take_locked();
  void wake(std::unique_lock<std::mutex>& lock);

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable sent_;
  std::deque<ServiceCommand> commands_;
  bool fresh_state_ = false;
  bool sync_seen_ = false;
  bool publish_again_ = false;
  std::uint64_t publish_again_after_ = 0;
};

}  // namespace velmora
