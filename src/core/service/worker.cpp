#include "core/service/worker.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/service/saved_networks.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::string option_body(const std::string& member, bool value) {
  return "{ \"" + member + "\": " + (value ? "true" : "false") + " }";
}

ServiceWorker::ServiceWorker(ServiceClient client, Publish publish)
    : client_(std::move(client)), publish_(std::move(publish)) {}

void ServiceWorker::handle(CommandChannel::Batch batch) {
  for (const ServiceCommand& command : batch.commands) carry_out(command);
  fresh_wanted_ = fresh_wanted_ || batch.fresh_state || batch.sync_seen;
  sync_seen_wanted_ = sync_seen_wanted_ || batch.sync_seen;
  publish_again_ =
      publish_again_ || (batch.publish_again && snapshots_ <= batch.publish_again_after);
}

void ServiceWorker::carry_out(const ServiceCommand& command) {
  std::visit(
      [this](const auto& c) {
        using Kind = std::decay_t<decltype(c)>;
        namespace cmd = service_command;
        if constexpr (std::is_same_v<Kind, cmd::AskForToken>) {
          client_.escalation.ask_again(client_.options().now());
        } else if constexpr (std::is_same_v<Kind, cmd::Forget>) {
          forget_network(client_, c.id);
        } else {
          // Every other command makes a request for the network: none for
          // an ID that is not one.
          if (!is_network_id(c.id)) return;
          const std::string path = network_path(c.id);
          if constexpr (std::is_same_v<Kind, cmd::SetOption>) {
            // The switch shows its new state from the snapshot that follows.
            client_.pending_options.set(c.id, c.member, c.value);
            client_.queue_post(path, option_body(c.member, c.value));
            client_.raise_changed();
          } else if constexpr (std::is_same_v<Kind, cmd::Disconnect>) {
            client_.queue_delete(path);
            // Saved as the service lists it now, to be joined again as it was.
            if (const std::optional<Json> network = client_.listed_network(c.id)) {
              save_network(client_, c.id, string_member(*network, "name"), dump_compact(*network));
            }
          } else if constexpr (std::is_same_v<Kind, cmd::Reconnect>) {
            client_.queue_post(path, c.settings);
          } else if constexpr (std::is_same_v<Kind, cmd::Join>) {
            client_.queue_post(path, "{}");
            pending_join_ids_.push_back(c.id);
            client_.raise_changed();
          }
        }
      },
      command);
}

ClientAccess ServiceWorker::access() {
  return [this](const std::function<void(ServiceClient&)>& step) {
    step(client_);
    // A password dialog may now ask for minutes before the step after it:
    // the tray says meanwhile what it waits for.
    if (client_.escalating && client_.changed()) publish_if_due();
  };
}

// Sends every queued write (POSTs first, then DELETEs); the mark of the
// switches they carry (PendingOptions) if any was sent. Queued writes wait
// while the client is not configured.
std::optional<std::uint64_t> ServiceWorker::send_queued_writes() {
  if (!client_.reachable()) ServiceClient::sync_client_config(access());
  if (!client_.configured()) return std::nullopt;
  std::deque<std::pair<std::string, std::string>> posts;
  std::deque<std::string> deletes;
  posts.swap(client_.pending_posts);
  deletes.swap(client_.pending_deletes);
  if (posts.empty() && deletes.empty()) return std::nullopt;
  const std::uint64_t taken = client_.pending_options.mark_taken();
  const ServiceEndpoint endpoint = client_.endpoint();
  for (const auto& [path, body] : posts) endpoint.post(path, body);
  for (const std::string& path : deletes) endpoint.remove(path);
  client_.raise_changed();
  return taken;
}

bool ServiceWorker::pass(bool sync_due) {
  const std::optional<std::uint64_t> taken = send_queued_writes();
  if (!taken && !sync_due) return false;
  ServiceClient::sync(access());
  // This synchronisation began after the service answered the writes: the
  // switches they carried now show what it reports, changed or not.
  if (taken && client_.pending_options.settle(*taken)) client_.raise_changed();
  if (std::exchange(sync_seen_wanted_, false)) sync_seen_due_ = true;
  return true;
}

bool ServiceWorker::publish_if_due() {
  const bool changed = client_.take_changed();
  const bool again = std::exchange(publish_again_, false);
  const bool seen = std::exchange(sync_seen_due_, false);
  if (!changed && !again && !seen) return false;
  if (publish_) publish_(snapshot());
  return true;
}

SnapshotPtr ServiceWorker::snapshot() {
  client_.take_changed();
  auto s = std::make_shared<ServiceSnapshot>();
  s->number = ++snapshots_;
  const ServiceClient& c = client_;
  s->configured = c.configured();
  s->reachable = c.reachable();
  s->awaiting_token = c.awaiting_token();
  s->has_token = !c.auth_token.empty();
  s->unreadable = c.answer_unreadable();
  if (!s->reachable && !s->has_token) s->permission_wait = c.escalation.waiting_because();
  if (std::optional<EscalationNotice> notice = client_.escalation.take_notice()) {
    permission_notice_ = std::move(notice);
    ++permission_notice_number_;
  }
  s->permission_notice = permission_notice_;
  s->permission_notice_number = permission_notice_number_;
  take_answers(*s, client_.take_results());
  s->saved_networks = c.saved_networks;
  s->pending_options = c.pending_options;
  // A network asked to join is pending until the service lists it.
  std::erase_if(pending_join_ids_, [&](const std::string& id) {
    return std::any_of(s->networks.begin(), s->networks.end(),
                       [&](const auto& network) { return network.first == id; });
  });
  s->pending_join_ids = pending_join_ids_;
  if (c.last_sync_began != SteadyTime{}) s->polled = c.last_sync_began;
  return s;
}

namespace {

[[noreturn]] void run_worker(ServiceWorker& worker, CommandChannel& commands, Clock::duration tick,
                             unsigned sync_every) {
  ::pthread_setname_np(::pthread_self(), "velmora-worker");
  // The first synchronisation is the worker's, at once: it may wait for a
  // password, and the tray's indicator is up before it (never the main
  // thread waiting for a dialog).
  Clock::time_point next_sync = Clock::now();
  Clock::time_point last_sync{};
  CommandChannel::Batch batch = commands.take();
  for (;;) {
    const bool commanded = !batch.commands.empty();
    worker.handle(std::move(batch));
    // What a command changed (a switch's new state, a saved network, a
    // pending join) shows at once, before its request goes out.
    if (commanded) worker.publish_if_due();
    const Clock::time_point now = Clock::now();
    // A menu being opened shows the state of that moment, at the cost of
    // one early synchronisation; a state read a moment ago is that state.
    const bool fresh_due = worker.take_fresh_state_wanted() &&
                           now - last_sync >= std::chrono::milliseconds(kFreshEnoughMs);
    if (worker.pass(now >= next_sync || fresh_due)) {
      last_sync = now;
      next_sync = Clock::now() + tick * sync_every;
    }
    worker.publish_if_due();
    // Without the service, configuration is retried every tick (cheap file
    // reads); with it, nothing is due before the next synchronisation.
    const bool reachable = worker.client().reachable();
    batch = commands.wait_until(reachable ? next_sync : std::min(next_sync, Clock::now() + tick));
  }
}

}  // namespace

bool start_worker(std::unique_ptr<ServiceWorker> worker, std::shared_ptr<CommandChannel> commands,
                  unsigned sync_every, unsigned tick_ms) {
  try {
    std::thread([worker = std::move(worker), commands = std::move(commands), sync_every, tick_ms] {
      run_worker(*worker, *commands, std::chrono::milliseconds(tick_ms), sync_every);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace velmora
