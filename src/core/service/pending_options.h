// Option switches the user changed that the service has not yet been seen
// to take: the tray shows the clicked state of such a switch until a
// synchronisation made after the service answered the change, so a refresh
// from an older snapshot never flips the box back under the user's pointer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace velmora {

class PendingOptions {
 public:
  // The user set option `member` of network `id` to `value`; its write is
  // queued by the same command (the worker's).
  void set(const std::string& id, const std::string& member, bool value);

  // What the switch shows: the value set last while one is pending, else
  // `reported` (the service's value in the snapshot).
  bool shown(const std::string& id, const std::string& member, bool reported) const;

  // Marks the writes queued so far as taken for sending; the mark is given
  // back to settle() after they were answered and a synchronisation followed.
  std::uint64_t mark_taken() const { return generation_; }

  // Drops the switches set up to `taken`: the snapshot now holds the
  // service's answer to them. A switch set again since stays. True when any
  // was dropped (what the menu shows may differ now).
  bool settle(std::uint64_t taken);

  bool empty() const { return switches_.empty(); }

 private:
  struct Switch {
    bool value = false;
    std::uint64_t generation = 0;
  };
  std::map<std::pair<std::string, std::string>, Switch> switches_;
  std::uint64_t generation_ = 0;
};

}  // namespace velmora
