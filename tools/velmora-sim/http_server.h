// A small HTTP/1.1 server on the loopback interface: single-threaded and
// asynchronous, so a connection that hangs never holds up another one.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "http_types.h"

namespace velmora_sim {

using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  // Binds 127.0.0.1:`port` (0: a free port) and listens; throws
  // boost::system::system_error when that fails.
  HttpServer(boost::asio::io_context& io, std::uint16_t port, RequestHandler handler);

  std::uint16_t port() const;
  // Starts accepting connections; they are served while `io` runs.
  void start();

 private:
  void accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  std::shared_ptr<const RequestHandler> handler_;
};

}  // namespace velmora_sim
