#include "core/service/worker.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

ClientAccess access_through(Mutexed<ServiceClient>& shared) {
  return [&shared](const std::function<void(ServiceClient&)>& step) { step(*shared.lock()); };
}

// Sends every queued write (POSTs first, then DELETEs); the mark of the
// switches they carry (PendingOptions) if any was sent. Queued writes wait
// while the client is not configured. The queues are taken whole under the
// lock and sent without it, so the tray's loop and its menu actions never
// wait for the service.
std::optional<std::uint64_t> send_queued_writes(Mutexed<ServiceClient>& shared) {
  const ClientAccess access = access_through(shared);
  bool reachable = false;
  access([&](ServiceClient& c) { reachable = c.reachable(); });
  if (!reachable) ServiceClient::sync_client_config(access);
  std::deque<std::pair<std::string, std::string>> posts;
  std::deque<std::string> deletes;
  ServiceEndpoint endpoint;
  std::uint64_t taken = 0;
  access([&](ServiceClient& c) {
    if (!c.configured()) return;
    posts.swap(c.pending_posts);
    deletes.swap(c.pending_deletes);
    taken = c.pending_options.mark_taken();
    endpoint = c.endpoint();
  });
  if (posts.empty() && deletes.empty()) return std::nullopt;
  for (const auto& [path, body] : posts) endpoint.post(path, body);
  for (const std::string& path : deletes) endpoint.remove(path);
  access([](ServiceClient& c) { c.raise_changed(); });
  return taken;
}

// Where the worker sleeps: until a deadline, or until a write is queued.
class Wakeup {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    condition_.notify_one();
  }

  void wait_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    condition_.wait_until(lock, deadline, [this] { return raised_; });
    raised_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool raised_ = false;
};

[[noreturn]] void run_worker(const SharedClient& client, const std::shared_ptr<Wakeup>& wakeup,
                             Clock::duration tick, unsigned sync_every) {
  ::pthread_setname_np(::pthread_self(), "velmora-worker");
  // The first synchronisation is the worker's, at once: it may wait for a
  // password, and the tray's indicator is up before it (never the main
  // thread waiting for a dialog).
  Clock::time_point next_sync = Clock::now();
  Clock::time_point last_sync{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    bool fresh_wanted = false;
    {
      auto guard = client->lock();
      fresh_wanted = std::exchange(guard->fresh_state_wanted, false);
    }
    // A menu being opened shows the state of that moment, at the cost of
    // one early synchronisation; a state read a moment ago is that state.
    const bool fresh_due =
        fresh_wanted && now - last_sync >= std::chrono::milliseconds(kFreshEnoughMs);
    if (worker_pass(*client, now >= next_sync || fresh_due)) {
      last_sync = now;
      next_sync = Clock::now() + tick * sync_every;
    }
    bool reachable = false;
    {
      auto guard = client->lock();
      reachable = guard->reachable();
    }
    // Without the service, configuration is retried every tick (cheap file
    // reads); with it, nothing is due before the next synchronisation.
    wakeup->wait_until(reachable ? next_sync : std::min(next_sync, Clock::now() + tick));
  }
}

}  // namespace

bool worker_pass(Mutexed<ServiceClient>& shared, bool sync_due) {
  const std::optional<std::uint64_t> taken = send_queued_writes(shared);
  if (!taken && !sync_due) return false;
  ServiceClient::sync(access_through(shared));
  if (taken) {
    // This synchronisation began after the service answered the writes: the
    // switches they carried now show what it reports, changed or not.
    auto client = shared.lock();
    if (client->pending_options.settle(*taken)) client->raise_changed();
  }
  return true;
}

bool start_client(SharedClient client, unsigned sync_every, unsigned tick_ms) {
  auto wakeup = std::make_shared<Wakeup>();
  // Raised under the client's lock; the worker waits without it, so the two
  // locks are never taken the other way round.
  client->lock()->set_on_write_queued([wakeup] { wakeup->notify(); });
  try {
    std::thread([client = std::move(client), wakeup, sync_every, tick_ms] {
      run_worker(client, wakeup, std::chrono::milliseconds(tick_ms), sync_every);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace velmora
