/*
 * Serves HTTP/1.1 on the loopback address, handing each parsed request to one shared handler and
 * writing back what it returns. An accept loop gives each connection its own Session, which chains
 * asynchronous steps: header, body, handler, an optional delay, answer, then the next header. A
 * session has one step pending at a time, so its parser, buffers and response are plain members
 * reused between requests. Each step's callback holds a shared_ptr to the session, and that alone
 * keeps it alive.
 */
#include "http_server.h"

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <optional>

namespace velmora_sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// 64 MiB. A larger body makes the read fail, and the session then closes without an answer.
constexpr std::uint64_t MAX_REQUEST_BODY = 64ULL << 20;
constexpr std::uint32_t MAX_REQUEST_HEADER = 64U << 10;

// One client connection: reads requests one after another (keep-alive),
// answers each through the handler, and closes when the client does.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const RequestHandler> handler)
      : socket_(std::move(socket)),
        delay_timer_(socket_.get_executor()),
        handler_(std::move(handler)) {}

  void start() { read_request(); }

 private:
  void read_request() {
    // A Beast parser takes a single message, so each request gets a new one and its limits are set
    // again. buffer_ is kept, since it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(MAX_REQUEST_BODY);
    parser_->header_limit(MAX_REQUEST_HEADER);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  // Clients such as curl announce large bodies with "Expect: 100-continue"
  // and hold them back for a while unless told to go on.
  void on_header(beast::error_code ec) {
    if (ec) return close();
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      // Kept in a member because async_write only refers to the message until it completes.
      continue_ = {http::status::continue_, 11};
      return http::async_write(socket_, continue_,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) return close();  // end of stream, a malformed request or a reset
    // Points into parser_, so it is valid only until read_request() replaces the parser.
    const http::request<http::string_body>& req = parser_->get();
    HttpRequest request{std::string(req.method_string()), std::string(req.target()), std::nullopt,
                        req.body()};
    // Without the header auth stays nullopt, which the handler can tell from an empty value.
    if (auto auth = req.find("X-QX7-Auth"); auth != req.end()) {
      request.auth = std::string(auth->value());
    }
    HttpResponse answer;
    try {
      answer = (*handler_)(request);
    } catch (const std::exception&) {
      answer = empty_response(500);
    }
    // Checked first, so a hanging answer ignores its delay and cut_off.
    if (answer.hang) return hold_open();
    if (answer.delay.count() > 0) {
      const auto delay = answer.delay;
      delay_timer_.expires_after(delay);
      // Nothing is read during the wait, so a client that leaves is noticed only by the write or
      // read that follows.
      return delay_timer_.async_wait([self = shared_from_this(), keep_alive = req.keep_alive(),
                                      answer = std::move(answer)](beast::error_code ec) mutable {
        if (ec) return self->close();
        self->write_answer(std::move(answer), keep_alive);
      });
    }
    write_answer(std::move(answer), req.keep_alive());
  }

  void write_answer(HttpResponse answer, bool keep_alive) {
    if (answer.cut_off) return write_cut_off(std::move(answer));
    // Starts afresh, or a Content-Type from the previous answer could remain on one that has none.
    response_ = {};
    response_.version(11);
    response_.result(answer.status);
    response_.set(http::field::server, "velmora-sim");
    if (!answer.content_type.empty()) response_.set(http::field::content_type, answer.content_type);
    response_.body() = std::move(answer.body);
    response_.keep_alive(keep_alive);
    // Derives Content-Length from the body, so it must come after the body is set.
    response_.prepare_payload();
    http::async_write(
        socket_, response_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
  }

  void on_write(beast::error_code ec) {
    if (ec || !response_.keep_alive()) return close();
    read_request();
  }

  // The header with the body's whole length, then only its first bytes, and
  // the connection closed.
  void write_cut_off(HttpResponse answer) {
    raw_ = "HTTP/1.1 " + std::to_string(answer.status) + " " +
           std::string(http::obsolete_reason(static_cast<http::status>(answer.status))) +
           "\r\nServer: velmora-sim\r\n";
    if (!answer.content_type.empty()) raw_ += "Content-Type: " + answer.content_type + "\r\n";
    raw_ += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    // With a 10-byte body and cut_off 4, the header says 10 and 4 bytes follow. A cut_off beyond
    // the body's end sends the whole body.
    raw_.append(answer.body, 0, *answer.cut_off);
    asio::async_write(
        socket_, asio::buffer(raw_),
        [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
  }

  // A request that is never answered: the connection stays open, and
  // whatever the client sends is read and dropped, until the client gives up.
  void hold_open() {
    socket_.async_read_some(asio::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->hold_open();
                            });
  }

  void close() {
    // Errors are ignored because the client may already have gone.
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer delay_timer_;
  std::shared_ptr<const RequestHandler> handler_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::string raw_;
  http::response<http::empty_body> continue_;
  std::array<char, 4096> discard_{};
};

}  // namespace

// Listens on return, so clients can connect before start() and wait in the backlog. A failed step,
// such as binding a port in use, throws. Port 0 lets the system choose one, which port() reports.
HttpServer::HttpServer(asio::io_context& io, std::uint16_t port, RequestHandler handler)
    : acceptor_(io),
      retry_timer_(io),
      handler_(std::make_shared<const RequestHandler>(std::move(handler))) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
}

std::uint16_t HttpServer::port() const {
  return acceptor_.local_endpoint().port();
}

void HttpServer::start() {
  accept();
}

void HttpServer::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // Closing or destroying the acceptor ends the pending accept this way; returning first keeps
    // the callback from touching a server that may be gone.
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or similar: try again shortly instead of spinning.
      retry_timer_.expires_after(std::chrono::milliseconds(50));
      retry_timer_.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    std::make_shared<Session>(std::move(socket), handler_)->start();
    accept();
  });
}

}  // namespace velmora_sim
