/*
 * Runs the WebSocket transport on the loopback interface and leaves the decisions to HubState: it
 * judges each handshake, and for each incoming message says what to deliver, whether to close and
 * whether a reply follows. Outgoing text, whether from a peer, a pushed message or a delayed
 * reply, goes through the target session's queue, because Beast allows one write at a time.
 * Sessions own the server, while the server finds them by connection number through weak pointers,
 * so each session lives by its pending operations. The server itself must be held by a shared_ptr
 * before start() is called.
 */
#include "hub_server.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>

namespace velmora_sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// 16 KiB. A longer handshake fails to read, and the connection ends with neither an answer nor a
// recorded handshake.
constexpr std::uint32_t MAX_HANDSHAKE_HEADER = 16U << 10;
// How long the demo contact takes to answer.
constexpr std::chrono::milliseconds REPLY_PAUSE{400};
// How long the opening and closing handshakes may take.
constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{5};
// The kernel's send buffer per connection, kept small (instead of growing to
// megabytes) so that what a client does not read soon waits in the hub's
// queue, where the control API shows it.
constexpr int SEND_BUFFER_BYTES = 64 << 10;

// The handshake's header fields as sent; a repeated field's values joined
// with ", " as HTTP allows.
Json header_fields(const http::request<http::string_body>& request) {
  Json fields = Json::object();
  for (const auto& field : request) {
    const std::string name(field.name_string());
    const std::string value(field.value());
    // Two fields "X-A: 1" and "X-A: 2" become "1, 2". The lookup is case-sensitive, unlike HTTP,
    // so "x-a" would get a member of its own.
    auto existing = fields.find(name);
    if (existing == fields.end()) {
      fields[name] = value;
    } else {
      *existing = existing->get<std::string>() + ", " + value;
    }
  }
  return fields;
}

}  // namespace

// One TCP connection to the hub: the opening handshake (accepted or
// refused), then WebSocket messages until either side ends it.
class HubSession : public std::enable_shared_from_this<HubSession> {
 public:
  HubSession(tcp::socket socket, int id, std::shared_ptr<HubServer> hub)
      : ws_(std::move(socket)), id_(id), hub_(std::move(hub)) {}

  void start() {
    parser_.emplace();
    parser_->header_limit(MAX_HANDSHAKE_HEADER);
    // A handshake has no body; a request that brings one fails to read.
    parser_->body_limit(0);
    http::async_read(
        ws_.next_layer(), buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_handshake(ec); });
  }

  std::size_t queued() const { return queue_.size(); }

  void send(std::string text) {
    // Text sent after a close was queued is dropped silently, since no data may follow a close
    // frame.
    if (closing_) return;
    queue_.push_back({std::move(text), std::nullopt});
    if (!writing_) write_next();
  }

  // Queues a close frame after whatever is already queued; nothing is sent
  // after it. False when the connection is already closing.
  bool close(websocket::close_code code) {
    if (closing_) return false;
    // Bypasses send() because the entry carries a code instead of text. It waits its turn behind
    // queued messages and counts in queued() until the close completes.
    queue_.push_back({std::string(), code});
    closing_ = true;
    if (!writing_) write_next();
    return true;
  }

 private:
  struct Outgoing {
    std::string text;
    std::optional<websocket::close_code> close;
  };

  void on_handshake(beast::error_code ec) {
    if (ec) return end();  // not HTTP, or the client went away
    const http::request<http::string_body>& request = parser_->get();
    target_ = std::string(request.target());
    headers_ = header_fields(request);
    const unsigned status =
        hub_->state_.judge(target_, websocket::is_upgrade(request), HubState::Clock::now());
    if (status != 101) return refuse(status);

    // Five seconds for the handshakes, no idle timeout and no keep-alive pings, so a silent client
    // stays connected. This and the decorator must be set before async_accept to apply to the
    // opening handshake.
    ws_.set_option(
        websocket::stream_base::timeout{HANDSHAKE_TIMEOUT, websocket::stream_base::none(), false});
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "velmora-sim");
    }));
    ws_.async_accept(request,
                     [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void refuse(unsigned status) {
    // Recorded before the write, so a refusal shows up even if the client is gone by then.
    hub_->state_.record_handshake(id_, target_, headers_, status);
    refusal_.version(11);
    refusal_.result(status);
    refusal_.set(http::field::server, "velmora-sim");
    refusal_.keep_alive(false);
    refusal_.prepare_payload();
    http::async_write(
        ws_.next_layer(), refusal_, [self = shared_from_this()](beast::error_code, std::size_t) {
          beast::error_code ignored;
          self->ws_.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
          self->ws_.next_layer().close();
          self->end();
        });
  }

  void on_accept(beast::error_code ec) {
    // Beast has already answered a malformed upgrade with 400.
    hub_->state_.record_handshake(id_, target_, headers_, ec ? 400 : 101);
    if (ec) return end();
    buffer_.clear();
    read();
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec) return end();  // closed by either side, or broken
    HubState& state = hub_->state_;
    if (ws_.got_text()) {
      Reaction reaction =
          state.receive(id_, beast::buffers_to_string(buffer_.data()), now().epoch_ms);
      if (reaction.close) {
        state.close(id_);
        close(websocket::close_code::policy_error);
      }
      // Runs after a possible close on purpose of order: deliveries to this connection are then
      // dropped by send(), while those to other connections still go out.
      hub_->deliver(reaction.deliveries);
      if (reaction.reply) hub_->schedule_reply(std::move(*reaction.reply));
    } else if (state.receive_binary(id_)) {
      state.close(id_);
      close(websocket::close_code::policy_error);
    }
    buffer_.consume(buffer_.size());
    // Reading goes on even after a close was queued, because it is the failing read that calls
    // end() and removes the session.
    read();
  }

  void write_next() {
    if (queue_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    // The entry stays at the front until its write completes, since the write refers to its text;
    // adding to the back of a deque does not move it. So queued() includes the message being
    // written.
    Outgoing& next = queue_.front();
    if (next.close) {
      ws_.async_close(*next.close, [self = shared_from_this()](beast::error_code) {
        self->queue_.clear();
        self->writing_ = false;
      });
      return;
    }
    ws_.text(true);
    ws_.async_write(asio::buffer(next.text),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->queue_.pop_front();
                      if (ec) {
                        // The read side sees the broken connection and ends it.
                        self->closing_ = true;
                        self->queue_.clear();
                        self->writing_ = false;
                        return;
                      }
                      self->write_next();
                    });
  }

  void end() {
    // on_read or close_all may already have closed this id in the state, and a failed handshake
    // closes one that was never recorded, so HubState::close has to accept both.
    hub_->state_.close(id_);
    hub_->sessions_.erase(id_);
  }

  websocket::stream<beast::tcp_stream> ws_;
  const int id_;
  std::shared_ptr<HubServer> hub_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string target_;
  Json headers_;
  http::response<http::empty_body> refusal_;
  std::deque<Outgoing> queue_;
  bool writing_ = false;
  bool closing_ = false;
};

HubServer::HubServer(asio::io_context& io, std::uint16_t port, HubState state)
    : io_(io), acceptor_(io), retry_timer_(io), state_(std::move(state)) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  try {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& e) {
    // Rethrown with the address and port, which the error code's own text does not give.
    throw std::runtime_error("cannot listen for the hub on 127.0.0.1:" + std::to_string(port) +
                             ": " + e.code().message());
  }
}

std::uint16_t HubServer::port() const {
  return acceptor_.local_endpoint().port();
}

void HubServer::start() {
  accept();
}

void HubServer::accept() {
  acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or similar: try again shortly instead of spinning.
      self->retry_timer_.expires_after(std::chrono::milliseconds(50));
      self->retry_timer_.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec) self->accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(asio::socket_base::send_buffer_size(SEND_BUFFER_BYTES), ignored);
    // Numbers count up and are not reused, so a late delivery for a connection that has ended
    // cannot reach a newer one.
    const int id = self->next_connection_++;
    auto session = std::make_shared<HubSession>(std::move(socket), id, self);
    // Registered before start(), so the session can be found as soon as its callbacks run.
    self->sessions_[id] = session;
    session->start();
    self->accept();
  });
}

std::shared_ptr<HubSession> HubServer::session(int connection) const {
  auto it = sessions_.find(connection);
  // Null for an unknown number and for a session that is gone; callers skip it, so messages to
  // ended connections are dropped.
  return it == sessions_.end() ? nullptr : it->second.lock();
}

void HubServer::deliver(const std::vector<Delivery>& deliveries) {
  for (const Delivery& delivery : deliveries) {
    if (auto target = session(delivery.connection)) target->send(delivery.text);
  }
}

void HubServer::schedule_reply(PendingReply reply) {
  // The callback holds the timer, which would otherwise be destroyed, and cancelled, on return
  // from this method. The state is asked for the deliveries only when the pause is over, so they
  // reflect the connections of that moment.
  auto timer = std::make_shared<asio::steady_timer>(io_, REPLY_PAUSE);
  timer->async_wait(
      [self = shared_from_this(), timer, reply = std::move(reply)](beast::error_code ec) {
        if (!ec) self->deliver(self->state_.deliver_reply(reply, now().epoch_ms));
      });
}

Json HubServer::connections() const {
  Json list = state_.connections();
  for (Json& connection : list) {
    auto open = session(connection["connection"].get<int>());
    // A connection the state still lists but whose session is gone shows 0.
    connection["queued"] = open ? open->queued() : 0;
  }
  return list;
}

std::size_t HubServer::push(const std::string& text) {
  std::size_t sent = 0;
  for (int id : state_.authenticated_connections()) {
    if (auto target = session(id)) {
      // Only queues the text, so the count is of sessions handed the message, not of clients that
      // received it.
      target->send(text);
      ++sent;
    }
  }
  return sent;
}

std::size_t HubServer::close_all() {
  std::size_t closed = 0;
  for (int id : state_.open_connections()) {
    state_.close(id);
    // The close frame follows what is already queued. A session that was closing before returns
    // false and is not counted.
    if (auto target = session(id); target && target->close(websocket::close_code::normal)) {
      ++closed;
    }
  }
  return closed;
}

}  // namespace velmora_sim
