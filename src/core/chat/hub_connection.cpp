#include "core/chat/hub_connection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>

#include "core/service/loopback_peer.h"
#include "core/service/loopback_url.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

}  // namespace

struct HubConnection::State {
  // Declared first so that it goes last: operations still pending when the
  // stream goes are then dropped with it, never run.
  asio::io_context io{1};
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  bool reading = false;
  bool read_done = false;
  error_code read_error;

  // Runs handlers until `done` is set or `deadline` passes; true when done.
  bool run_until(const bool& done, Clock::time_point deadline) {
    while (!done) {
      if (io.stopped()) io.restart();
      if (io.run_one_until(deadline) == 0 && !done) {
        // Timed out, or nothing left that could ever set `done`.
        if (Clock::now() >= deadline || io.stopped()) return false;
      }
    }
    return true;
  }

  void drop() {
    error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }
};

HubConnection::HubConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

HubConnection::~HubConnection() {
  state_->drop();
}

std::unique_ptr<HubConnection> HubConnection::open(const std::string& url,
                                                   std::chrono::milliseconds timeout,
                                                   const std::string& service_home) {
  const std::optional<LoopbackUrl> target = parse_loopback_url(url, "ws");
  if (!target) return nullptr;
  try {
    auto state = std::make_unique<State>();
    State& s = *state;
    // A margin past the operations' own limits, so that their time-outs are
    // what ends them; the deadlines only guard against the unforeseen.
    const auto margin = std::chrono::milliseconds(500);

    UniqueFd fd = connect_trusted(target->endpoint, service_home, Deadline(timeout));
    if (!fd) return nullptr;
    beast::get_lowest_layer(s.ws).socket().assign(target->endpoint.protocol(), fd.get());
    (void)fd.release();  // the socket's now

    // From here on the WebSocket layer keeps time: the handshake within
    // `timeout`, reads as long as they take.
    beast::get_lowest_layer(s.ws).expires_never();
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = timeout;
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    s.ws.set_option(limits);
    // The handshake carries the fields RFC 6455 requires and nothing else.
    s.ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.erase(http::field::user_agent); }));

    bool shaken = false;
    error_code handshake_error;
    s.ws.async_handshake(target->host, target->target, [&](error_code ec) {
      handshake_error = ec;
      shaken = true;
    });
    if (!s.run_until(shaken, Clock::now() + timeout + margin) || handshake_error) return nullptr;
    s.ws.text(true);
    return std::unique_ptr<HubConnection>(new HubConnection(std::move(state)));
  } catch (const std::exception&) {
    return nullptr;  // resources exhausted (sockets, memory): a failed attempt
  }
}

bool HubConnection::send_text(const std::string& text, std::chrono::milliseconds limit) {
  State& s = *state_;
  // The buffer must outlive the write, which may still be pending when the
  // limit passes; the connection is dropped then, and the operation with it.
  auto owned = std::make_shared<std::string>(text);
  auto done = std::make_shared<bool>(false);
  auto failed = std::make_shared<bool>(false);
  try {
    s.ws.async_write(asio::buffer(*owned), [owned, done, failed](error_code ec, std::size_t) {
      *failed = static_cast<bool>(ec);
      *done = true;
    });
  } catch (const std::exception&) {
    return false;
  }
  if (!s.run_until(*done, Clock::now() + limit)) {
    s.drop();
    return false;
  }
  return !*failed;
}

HubConnection::ReadResult HubConnection::read(std::chrono::milliseconds limit) {
  State& s = *state_;
  if (!s.reading) {
    s.buffer.clear();
    s.read_done = false;
    s.reading = true;
    s.ws.async_read(s.buffer, [&s](error_code ec, std::size_t) {
      s.read_error = ec;
      s.read_done = true;
    });
  }
  if (s.io.stopped()) s.io.restart();
  // The one outstanding read is the only work left, so this returns as soon
  // as it completes, or when the limit passes with the read still pending.
  s.io.run_for(limit);
  if (!s.read_done) return {};
  s.reading = false;
  if (s.read_error) return {ReadResult::Kind::Ended, {}};
  if (!s.ws.got_text()) return {ReadResult::Kind::Other, {}};
  return {ReadResult::Kind::Text, beast::buffers_to_string(s.buffer.data())};
}

}  // namespace velmora
