/*
 * A mutex guards the command queue and the coalescing flags together. Senders change them under
 * it, then go through wake to end the worker's sleep. The worker takes everything at once through
 * take_locked, so commands keep their order while repeated wishes merge into one batch.
 */
#include "core/service/command_channel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velmora {

bool CommandChannel::send(ServiceCommand command) {
  std::unique_lock lock(mutex_);
  if (commands_.size() >= capacity_) {
    // Released first, so that a slow standard error holds up neither the worker nor other senders.
    lock.unlock();
    std::fputs("velmora-ui: the service worker is busy; a menu action was dropped\n", stderr);
    return false;
  }
  commands_.push_back(std::move(command));
  wake(lock);
  return true;
}

void CommandChannel::want_fresh_state() {
  std::unique_lock lock(mutex_);
  if (std::exchange(fresh_state_, true)) return;  // already asked: one is enough
  wake(lock);
}

void CommandChannel::want_sync_seen() {
  std::unique_lock lock(mutex_);
  if (sync_seen_ && fresh_state_) return;
  sync_seen_ = true;
  fresh_state_ = true;
  wake(lock);
}

void CommandChannel::publish_again(std::uint64_t composed) {
  std::unique_lock lock(mutex_);
  // The highest number wins: 5 and then 3 waits for a snapshot newer than 5. A number left without
  // its flag is ignored.
  publish_again_after_ = publish_again_ ? std::max(publish_again_after_, composed) : composed;
  if (std::exchange(publish_again_, true)) return;
  wake(lock);
}

void CommandChannel::wake(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  sent_.notify_one();
}

CommandChannel::Batch CommandChannel::take_locked() {
  Batch batch;
  batch.commands.assign(std::make_move_iterator(commands_.begin()),
                        std::make_move_iterator(commands_.end()));
  commands_.clear();
  batch.fresh_state = std::exchange(fresh_state_, false);
  batch.sync_seen = std::exchange(sync_seen_, false);
  batch.publish_again = std::exchange(publish_again_, false);
  batch.publish_again_after = std::exchange(publish_again_after_, 0);
  return batch;
}

CommandChannel::Batch CommandChannel::take() {
  std::lock_guard lock(mutex_);
  return take_locked();
}

CommandChannel::Batch CommandChannel::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate catches whatever was sent before the wait began and sleeps on after a spurious
  // wake-up; at the deadline the batch may be empty.
  sent_.wait_until(lock, deadline, [this] {
    return !commands_.empty() || fresh_state_ || sync_seen_ || publish_again_;
  });
  return take_locked();
}

}  // namespace velmora
