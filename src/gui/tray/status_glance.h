// The node's state at a glance, kept by the tray loop: the indicator's icon,
// status and title follow the snapshot read at each menu refresh (of which
// it keeps only that small summary); what the Announcer decides (logins,
// the permission notice, expiry warnings, outages) is raised when a new
// state brings it or when it falls due, with a one-shot wake-up of the main
// loop for the next one (the state does not change when only time passes).
#pragma once

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/service/command_channel.h"
#include "core/service/service_snapshot.h"
#include "core/tray/announcer.h"
#include "core/tray/tray_status.h"

namespace velmora {

class StatusGlance {
 public:
  using Clock = std::function<std::int64_t()>;

  // `wall` gives milliseconds since the epoch (login expiries), `monotonic`
  // milliseconds of a clock that never jumps (outages). `commands` reach
  // the worker (a fresh poll, the permission notice's Try Again).
  StatusGlance(Clock wall, Clock monotonic, std::shared_ptr<CommandChannel> commands,
               OutageTimings timings);
  StatusGlance(std::shared_ptr<CommandChannel> commands, OutageTimings timings);
  ~StatusGlance();
  StatusGlance(const StatusGlance&) = delete;
  StatusGlance& operator=(const StatusGlance&) = delete;

  // Reads what the glance shows from a snapshot, and lets the announcer
  // decide from it. Called before the first menu and at every menu refresh.
  void read(const ServiceSnapshot& snapshot);

  TrayState state() const { return state_; }
  const std::string& title() const { return title_; }

  // The path of the current state's icon file, written first when missing.
  std::string icon_path() const;

  // Sets the indicator's status, attention icon and title where they
  // differ from what it shows (the icon goes with the menu, Tray::update).
  void show() const;

  // Raises the warnings and notices due now and arms the wake-up for the
  // next. Called at every loop turn, after the refresh; a turn that brought
  // no new state and no due time raises nothing.
  void announce();

 private:
  void wake_at(std::optional<std::int64_t> at);
  void raise(const Notice& notice);
  void watch_clock_jumps();

  Clock wall_;
  Clock monotonic_;
  std::shared_ptr<CommandChannel> commands_;
  std::string permission_record_;
  bool fresh_poll_asked_ = false;  // since the last read
  // Counts the outage notices raised: one holds until the next is raised.
  std::shared_ptr<std::atomic<std::uint64_t>> outage_notices_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Set when the last "not reachable" was given up undelivered.
  std::shared_ptr<std::atomic<bool>> lost_dropped_;
  // A timer the kernel cancels when the wall clock is set or the machine
  // resumes: it wakes the loop, and the announcer looks again.
  int clock_jump_fd_ = -1;
  guint clock_jump_source_ = 0;
  TrayState state_ = TrayState::Offline;
  std::string title_;
  Announcer announcer_;
  guint wake_source_ = 0;
  std::int64_t wake_at_ = 0;  // on the monotonic clock
};

// Writes the icon file of every state where none is there yet.
void write_state_icons();

}  // namespace velmora
