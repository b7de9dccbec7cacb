#include "core/service/worker.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace velmora {
namespace {

ClientAccess access_through(Mutexed<ServiceClient>& shared) {
  return [&shared](const std::function<void(ServiceClient&)>& step) { step(*shared.lock()); };
}

// Sends every queued write (POSTs first, then DELETEs); true if any was sent.
// Queued writes wait while the client is not configured. The queues are
// taken whole under the lock and sent without it, so the tray's loop and its
// menu actions never wait for the service.
bool send_queued_writes(Mutexed<ServiceClient>& shared) {
  const ClientAccess access = access_through(shared);
  bool reachable = false;
  access([&](ServiceClient& c) { reachable = c.reachable(); });
  if (!reachable) ServiceClient::sync_client_config(access);
  std::deque<std::pair<std::string, std::string>> posts;
  std::deque<std::string> deletes;
  ServiceEndpoint endpoint;
  access([&](ServiceClient& c) {
    if (!c.configured()) return;
    posts.swap(c.pending_posts);
    deletes.swap(c.pending_deletes);
    endpoint = c.endpoint();
  });
  if (posts.empty() && deletes.empty()) return false;
  for (const auto& [path, body] : posts) endpoint.post(path, body);
  for (const std::string& path : deletes) endpoint.remove(path);
  access([](ServiceClient& c) { c.raise_changed(); });
  return true;
}

}  // namespace

unsigned worker_tick(Mutexed<ServiceClient>& shared, unsigned counter, unsigned sync_every) {
  const bool sent = send_queued_writes(shared);
  if (sent || ++counter >= sync_every) {
    ServiceClient::sync(access_through(shared));
    return 0;
  }
  return counter;
}

bool start_client(SharedClient client, unsigned sync_every, unsigned tick_ms) {
  try {
    std::thread([client = std::move(client), sync_every, tick_ms] {
      unsigned counter = 0;
      for (;;) {
        counter = worker_tick(*client, counter, sync_every);
        std::this_thread::sleep_for(std::chrono::milliseconds(tick_ms));
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace velmora
