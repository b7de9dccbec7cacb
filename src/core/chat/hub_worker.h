// The hub worker: the one thread of the chat process that owns the hub
// connection. It takes commands from the window, writes them to the hub,
// turns the hub's chat messages into events, and reconnects with a backoff
// for as long as the process lives or until it is told to shut down.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/chat/hub_types.h"
#include "core/service/token_discovery.h"

namespace velmora {

// How long the worker waits for one message before it looks at its commands
// again.
inline constexpr std::chrono::milliseconds kHubReadTimeout{200};
// The limit on connecting, on the opening handshake and on writing one
// message: a hub that accepts and then never answers must not hold the
// worker.
inline constexpr std::chrono::milliseconds kHubConnectTimeout{5000};

// What the worker takes from its surroundings, replaceable in tests. Empty
// members get the real thing.
struct HubWorkerHooks {
  // Wall-clock milliseconds since the epoch, the time of a message that
  // brings none. Default: ms_since_epoch.
  std::function<std::int64_t()> now_ms;
  // The pauses between attempts. Default: std::this_thread::sleep_for.
  std::function<void(std::chrono::seconds)> sleep;
  std::chrono::milliseconds connect_timeout = kHubConnectTimeout;
  // The service's directory: its owner is one of those the token may go to
  // (see loopback_peer_trusted).
  std::string service_home = kServiceHome;
};

// Runs the worker on the calling thread until a Shutdown command:
//  1. take at most one command (Shutdown ends the worker);
//  2. connect to hub_url(port, token); on failure send Disconnected, pause
//     for the backoff (1, 2, 4, 8, 16, then 30 seconds) and go back to 1;
//  3. write the auth message; when Send commands were taken while no
//     connection was up, write the last registration taken or written
//     (the hub attributes a message to the sender registered on its
//     connection) and then those sends, in order; send Connected;
//  4. loop: write every queued Register and Send (Shutdown ends the worker,
//     dropping the connection without a close message), then wait up to
//     kHubReadTimeout for a message; a chat message becomes Incoming,
//     waiting while the event channel is full; a close message or a broken
//     connection sends Disconnected and leaves the loop;
//  5. take at most one command (Shutdown ends the worker), pause 1 second,
//     drop the connection, set the backoff to 2 and go back to 1.
// Send commands taken in steps 1 and 5 are kept for the next connection,
// so a message the window shows as sent is not lost because the hub was
// down; the last Register command taken there is kept for step 3 (the
// window registers again on every Connected). Kept sends with no
// registration known wait for the first Register written; later sends
// queue behind them.
void run_hub_worker(HubCommandReceiver commands, HubEventSender events, std::string token,
                    std::uint16_t port, HubWorkerHooks hooks = {});

// Creates both channels (the event channel bounded by kHubEventChannelItems
// and kHubEventChannelBytes), starts run_hub_worker on a detached thread and
// returns at once. A thread that cannot be started is fatal.
std::pair<HubCommandSender, HubEventReceiver> spawn_zuzuvu(const std::string& token,
                                                           std::uint16_t port);

}  // namespace velmora
