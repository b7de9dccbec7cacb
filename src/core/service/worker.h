// The service worker: a background thread that keeps the client configured,
// sends the queued writes at once and refreshes the state snapshot every
// `sync_every` ticks. Between those it sleeps: a queued write wakes it.
#pragma once

#include <cstdint>

#include "core/service/service_client.h"

namespace velmora {

// One pass of the worker: sends the queued writes (configuring the client
// first when it is not reachable), then synchronises when writes went out or
// `sync_due`; after writes, the switches they carried stop showing their
// clicked state (PendingOptions::settle). True when it synchronised. Exposed so the order of a pass
// can be tested without a thread.
bool worker_pass(Mutexed<ServiceClient>& client, bool sync_due);

// Starts the worker thread, which runs until the process ends (it is never
// joined). It synchronises at once; then, while the service is reachable,
// the thread sleeps until the next synchronisation is due (`sync_every` ×
// `tick_ms` after the last one) or a write is queued; while it is not, it
// retries the configuration every `tick_ms`. False when the thread cannot be
// started.
bool start_client(SharedClient client, unsigned sync_every, unsigned tick_ms);

}  // namespace velmora
