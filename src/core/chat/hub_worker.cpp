#include "core/chat/hub_worker.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <variant>

#include "core/base/fatal.h"
#include "core/chat/hub_connection.h"
#include "core/chat/hub_protocol.h"
#include "core/service/service_client.h"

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
      for (; !kept_sends_.empty(); kept_sends_.pop_front()) {
        send(*connection, encode_chat_message(kept_sends_.front()));
      }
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
    return true;
  }

  // The connected loop. False on Shutdown, true when the connection ended.
  bool serve(HubConnection& connection) {
    for (;;) {
      while (std::optional<HubCommand> command = commands_.try_recv()) {
        if (auto* registration = std::get_if<HubRegister>(&*command)) {
          send(connection, encode_register(*registration));
        } else if (auto* message = std::get_if<HubSend>(&*command)) {
          send(connection, encode_chat_message(*message));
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
};

}  // namespace

void run_hub_worker(HubCommandReceiver commands, HubEventSender events, std::string token,
                    std::uint16_t port, HubWorkerHooks hooks) {
  HubWorker(std::move(commands), std::move(events), std::move(token), port, std::move(hooks)).run();
}

std::pair<HubCommandSender, HubEventReceiver> spawn_zuzuvu(const std::string& token,
                                                           std::uint16_t port) {
  auto [command_sender, command_receiver] = make_channel<HubCommand>();
  auto [event_sender, event_receiver] = make_channel<HubEvent>();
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
