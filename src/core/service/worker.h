// The service worker: a background thread that keeps the client configured,
// sends the queued writes and refreshes the state snapshot on a fixed tick.
#pragma once

#include <cstdint>

#include "core/service/service_client.h"

namespace velmora {

// One tick of the worker; returns the new tick counter. Exposed so the tick
// order can be tested without a thread.
unsigned worker_tick(Mutexed<ServiceClient>& client, unsigned counter, unsigned sync_every);

// Starts the worker thread, which runs until the process ends (it is never
// joined). False when the thread cannot be started.
bool start_client(SharedClient client, unsigned sync_every, unsigned tick_ms);

}  // namespace velmora
