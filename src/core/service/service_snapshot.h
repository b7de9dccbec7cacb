// What the tray shows of the service, as the worker hands it to the main
// loop: one immutable value per publication (std::shared_ptr<const
// ServiceSnapshot>), made by the worker from its client after a
// synchronisation or a command changed something. The main loop composes
// the menu and decides the announcements from it, then lets it go: the
// parsed networks (the heavy part at the scale of a big node) live only
// while a refresh reads them. Nothing here is shared mutable state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/service/escalation_retry.h"
#include "core/service/pending_options.h"

namespace velmora {

struct ServiceSnapshot {
  // The worker's count of snapshots, this one's: a later one is newer.
  std::uint64_t number = 0;
  // The client has a token and a port; and its last synchronisation reached
  // the service with them.
  bool configured = false;
  bool reachable = false;
  // No token, and the tray waits for the user's permission to read one.
  bool awaiting_token = false;
  bool has_token = false;
  // Some polled path has so far given only answers that could not be read.
  bool unreadable = false;
  // Unreachable without a token because of the password dialog's answer (or
  // the want of a dialog): why, for the menu's greyed row and Grant Access.
  std::optional<EscalationOutcome> permission_wait;
  // The last notice that the client stopped asking for the token by itself,
  // numbered from 1 (0: none yet in this run), so that the loop raises each
  // once even when it skipped the snapshot that brought it.
  std::optional<EscalationNotice> permission_notice;
  std::uint64_t permission_notice_number = 0;
  // The "status" answer (null before one), and the "network" answer's
  // elements with a string "id", sorted by it (stable).
  Json status = nullptr;
  std::vector<std::pair<std::string, Json>> networks;
  Json saved_networks = Json::object();
  // Switches clicked whose change no synchronisation has shown yet.
  PendingOptions pending_options;
  // Networks asked to join that the service does not list yet, in order.
  std::vector<std::string> pending_join_ids;
  // The status's address, lower-cased; empty without one.
  std::string self_address;
  // When (monotonic) the poll behind this state began; absent before any.
  std::optional<SteadyTime> polled;
};

using SnapshotPtr = std::shared_ptr<const ServiceSnapshot>;

// status[name] when the status has it and it is not an object; null else.
Json status_value(const ServiceSnapshot& snapshot, const std::string& name);

// Fills the status, the networks and the self address from the parsed
// answers by path ("status", "network"), taking them over.
void take_answers(ServiceSnapshot& snapshot, Json results);

// The latest published snapshot, handed from the worker to the main loop:
// a newer one replaces one not taken yet (latest wins), and each
// publication calls `wake` once (the tray gives g_main_context_wakeup).
class LatestSnapshot {
 public:
  explicit LatestSnapshot(std::function<void()> wake = nullptr) : wake_(std::move(wake)) {}

  void publish(SnapshotPtr snapshot);
  // The snapshot published since the last take, if any.
  SnapshotPtr take();
  // The number of the snapshot taken last (0 before the first).
  std::uint64_t taken() const;

 private:
  mutable std::mutex mutex_;
  SnapshotPtr latest_;
  std::uint64_t taken_ = 0;
  const std::function<void()> wake_;
};

}  // namespace velmora
