#include "core/chat/hub_worker.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "core/base/fatal.h"
#include "core/base/wall_clock.h"
#include "core/chat/hub_connection.h"
#include "core/chat/hub_protocol.h"

namespace velmora {
namespace {

using ReadKind = HubConnection::ReadResult::Kind;

class HubWorker {
 public:
  HubWorker(HubCommandReceiver commands, HubEventSender events, std::string token,
            std::uint16_t port, HubWorkerHooks hooks)
      : commands_(std::move(commands)),
        events_(std::move(events)),
        token_(std::move(token)),
        url_(hub_url(port, token_)),
        hooks_(std::move(hooks)) {
    if (!hooks_.now_ms) hooks_.now_ms = [] { return static_cast<std::int64_t>(ms_since_epoch()); };
    if (!hooks_.sleep)
      hooks_.sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
  }

  void run() {
    std::int64_t backoff = 1;
    for (;;) {
      if (!take_one_while_down()) return;
      std::unique_ptr<HubConnection> connection =
          HubConnection::open(url_, hooks_.connect_timeout, hooks_.service_home);
      if (!connection) {
        events_.send(HubDisconnected{});
        hooks_.sleep(std::chrono::seconds(backoff));
        backoff = 2 * std::min<std::int64_t>(backoff, 15);
        continue;
      }
      send(*connection, encode_auth(token_));
      // The hub attributes a message to the sender registered on its
      // connection: sends kept from before go after a registration.
      if (!kept_sends_.empty() && last_register_) write_register(*connection, *last_register_);
      events_.send(HubConnected{});
      if (!serve(*connection)) return;
      if (!take_one_while_down()) return;
      hooks_.sleep(std::chrono::seconds(1));
      connection.reset();
      backoff = 2;
    }
  }

 private:
  // Takes at most one command while no connection is up. False on Shutdown.
  bool take_one_while_down() {
    std::optional<HubCommand> command = commands_.try_recv();
    if (!command) return true;
    if (std::holds_alternative<HubShutdown>(*command)) return false;
    if (auto* message = std::get_if<HubSend>(&*command)) kept_sends_.push_back(std::move(*message));
    if (auto* registration = std::get_if<HubRegister>(&*command)) last_register_ = *registration;
    return true;
  }

  // Writes a registration, then the sends kept while no connection was up.
  // Taken by value: the registration written again after a reconnection is
  // the kept one itself, which must not be assigned to itself.
  void write_register(HubConnection& connection, HubRegister registration) {
    send(connection, encode_register(registration));
    last_register_ = std::move(registration);
    for (; !kept_sends_.empty(); kept_sends_.pop_front()) {
      send(connection, encode_chat_message(kept_sends_.front()));
    }
  }

  // The connected loop. False on Shutdown, true when the connection ended.
  bool serve(HubConnection& connection) {
    for (;;) {
      while (std::optional<HubCommand> command = commands_.try_recv()) {
        if (auto* registration = std::get_if<HubRegister>(&*command)) {
          write_register(connection, *registration);
        } else if (auto* message = std::get_if<HubSend>(&*command)) {
          // Kept sends still wait for a registration: this one follows them.
          if (!kept_sends_.empty()) {
            kept_sends_.push_back(std::move(*message));
          } else {
            send(connection, encode_chat_message(*message));
          }
        } else {
          return false;
        }
      }
      HubConnection::ReadResult result = connection.read(kHubReadTimeout);
      switch (result.kind) {
        case ReadKind::TimedOut:
        case ReadKind::Other:
          break;
        case ReadKind::Text:
          // Waits while the event channel is full: the hub is then held
          // back by the socket, not by this process's memory.
          if (auto incoming = decode_hub_message(result.text, hooks_.now_ms())) {
            events_.send(std::move(*incoming));
          }
          break;
        case ReadKind::Ended:
          events_.send(HubDisconnected{});
          return true;
      }
    }
  }

  // A failed write is not reported: the next read finds the connection dead.
  void send(HubConnection& connection, const std::string& text) {
    connection.send_text(text, hooks_.connect_timeout);
  }

  HubCommandReceiver commands_;
  HubEventSender events_;
  const std::string token_;
  const std::string url_;
  HubWorkerHooks hooks_;
  std::deque<HubSend> kept_sends_;
  std::optional<HubRegister> last_register_;  // written or taken last
};

}  // namespace

void run_hub_worker(HubCommandReceiver commands, HubEventSender events, std::string token,
                    std::uint16_t port, HubWorkerHooks hooks) {
  HubWorker(std::move(commands), std::move(events), std::move(token), port, std::move(hooks)).run();
}

std::pair<HubCommandSender, HubEventReceiver> spawn_zuzuvu(const std::string& token,
                                                           std::uint16_t port) {
  auto [command_sender, command_receiver] = make_channel<HubCommand>();
  auto [event_sender, event_receiver] =
      make_channel<HubEvent>({kHubEventChannelItems, kHubEventChannelBytes, hub_event_bytes});
  try {
    std::thread(run_hub_worker, std::move(command_receiver), std::move(event_sender), token, port,
                HubWorkerHooks{})
        .detach();
  } catch (const std::system_error&) {
    fatal("cannot start the hub worker thread");
  }
  return {std::move(command_sender), std::move(event_receiver)};
}

}  // namespace velmora
