#include "core/service/worker.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace velmora {
namespace {

// Sends every queued write (POSTs first, then DELETEs); true if any was sent.
// Queued writes wait while the client is not configured.
bool send_queued_writes(ServiceClient& client) {
  if (!client.reachable()) client.sync_client_config();
  if (!client.configured()) return false;
  bool sent = false;
  while (!client.pending_posts.empty()) {
    auto [path, body] = std::move(client.pending_posts.front());
    client.pending_posts.pop_front();
    client.http_post(path, body);
    sent = true;
  }
  while (!client.pending_deletes.empty()) {
    std::string path = std::move(client.pending_deletes.front());
    client.pending_deletes.pop_front();
    client.http_delete(path);
    sent = true;
  }
  if (sent) client.raise_changed();
  return sent;
}

}  // namespace

unsigned worker_tick(Mutexed<ServiceClient>& shared, unsigned counter, unsigned sync_every) {
  const bool sent = send_queued_writes(*shared.lock());
  // The lock is released here, between the writes and the sync that follows
  // them, so a waiting menu action or the tray loop gets a turn.
  if (sent) {
    shared.lock()->sync();
    return 0;
  }
  if (++counter >= sync_every) {
    shared.lock()->sync();
    counter = 0;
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
