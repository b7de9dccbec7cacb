// The service worker: the one owner of the service client in the tray. Its
// thread keeps the client configured, carries out the commands the main
// thread and the Join runner send (command_channel.h), sends the writes they
// queue at once, and synchronises every `sync_every` ticks. After each pass
// that changed something it publishes one immutable snapshot
// (service_snapshot.h), which wakes the main loop. Between passes it waits
// on the command channel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/service/command_channel.h"
#include "core/service/service_client.h"
#include "core/service/service_snapshot.h"

namespace velmora {

// The POST body that sets option `member` to `value`.
std::string option_body(const std::string& member, bool value);

class ServiceWorker {
 public:
  using Publish = std::function<void(SnapshotPtr)>;

  ServiceWorker(ServiceClient client, Publish publish);

  // Carries out a batch of commands on the client: writes are queued for the
  // next pass, saved networks saved or forgotten (and their file written).
  // Its wishes are kept for the passes that follow.
  void handle(CommandChannel::Batch batch);

  // One pass: sends the queued writes (configuring the client first when it
  // is not reachable), then synchronises when writes went out or
  // `sync_due`; after writes, the switches they carried stop showing their
  // clicked state (PendingOptions::settle). True when it synchronised.
  bool pass(bool sync_due);

  // Publishes a snapshot when anything shown changed since the last one, a
  // publication was asked for, or a synchronisation was to be seen and one
  // ended. True when it published.
  bool publish_if_due();

  // The state as a snapshot now, whatever changed (the start-up's first
  // menu); it counts as published.
  SnapshotPtr snapshot();

  // Whether a fresh state was asked for since the last call.
  bool take_fresh_state_wanted() { return std::exchange(fresh_wanted_, false); }

  // The client itself, for the start-up before the thread runs and tests.
  ServiceClient& client() { return client_; }

 private:
  void carry_out(const ServiceCommand& command);
  // The client for a synchronisation's steps, publishing between them when
  // a step began asking for the token.
  ClientAccess access();
  std::optional<std::uint64_t> send_queued_writes();

  ServiceClient client_;
  Publish publish_;
  std::vector<std::string> pending_join_ids_;
  std::optional<EscalationNotice> permission_notice_;
  std::uint64_t permission_notice_number_ = 0;
  std::uint64_t snapshots_ = 0;  // made so far: the last one's number
  bool fresh_wanted_ = false;
  bool sync_seen_wanted_ = false;
  bool sync_seen_due_ = false;
  bool publish_again_ = false;
};

// Starts the worker thread, which runs until the process ends (it is never
// joined) and alone touches `worker` from then on. It synchronises at once;
// then, while the service is reachable, it waits on `commands` until the
// next synchronisation is due (`sync_every` × `tick_ms` after the last one);
// while it is not, it retries the configuration every `tick_ms`. False when
// the thread cannot be started.
bool start_worker(std::unique_ptr<ServiceWorker> worker, std::shared_ptr<CommandChannel> commands,
                  unsigned sync_every, unsigned tick_ms);

}  // namespace velmora
