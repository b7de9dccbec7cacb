// One WebSocket connection to the message hub over plain TCP on loopback
// (Boost.Beast, driven on the connection's own io_context by the thread that
// owns it). Closing it, or dropping it, never sends a close message.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace velmora {

class HubConnection {
 public:
  // Connects to the host and port of `url` (a "ws://127.0.0.1:PORT/…" URL as
  // hub_url builds it) and performs the opening handshake for its target,
  // sending Host, Connection, Upgrade, Sec-WebSocket-Key and
  // Sec-WebSocket-Version and no other header. Connecting and the handshake
  // are each bounded by `timeout`. The URL and the first message carry the
  // token, so nothing is sent unless the listener is one the token may go to
  // (loopback_peer_trusted with `service_home`). None when anything fails.
  static std::unique_ptr<HubConnection> open(const std::string& url,
                                             std::chrono::milliseconds timeout,
                                             const std::string& service_home);

  ~HubConnection();
  HubConnection(const HubConnection&) = delete;
  HubConnection& operator=(const HubConnection&) = delete;

  // Writes one text message. False when it was not written within `limit`;
  // the connection is then dropped, so the next read ends it.
  bool send_text(const std::string& text, std::chrono::milliseconds limit);

  struct ReadResult {
    enum class Kind {
      TimedOut,  // nothing complete arrived within the limit
      Text,      // a whole text message, in `text`
      Other,     // a whole binary message
      Ended,     // a close message from the hub, or the connection broke
    };
    Kind kind = Kind::TimedOut;
    std::string text;
  };
  // Waits at most `limit` for the next whole message. A message that is
  // still arriving when the limit passes is not abandoned: the same read
  // goes on at the next call.
  ReadResult read(std::chrono::milliseconds limit);

 private:
  struct State;
  explicit HubConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velmora
