// The message hub's WebSocket server on the loopback interface, on the same
// single thread as the HTTP API. Each connection queues what it has to send,
// so a client that reads slowly or not at all holds up nobody else.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hub_state.h"

namespace velmora_sim {

class HubSession;

class HubServer : public std::enable_shared_from_this<HubServer> {
 public:
  // Binds 127.0.0.1:`port` (0: a free port) and listens; throws
  // std::runtime_error saying so when that fails. Create it with
  // std::make_shared: its connections keep it alive.
  HubServer(boost::asio::io_context& io, std::uint16_t port, HubState state);

  std::uint16_t port() const;
  // Starts accepting connections; they are served while the io_context runs.
  void start();

  HubState& state() { return state_; }
  // The open connections as HubState lists them, each with "queued": the
  // messages (and close frame) still waiting to be written to it.
  Json connections() const;
  // Sends `text` as one text message to every open authenticated
  // connection; answers how many.
  std::size_t push(const std::string& text);
  // Starts the close handshake on every open connection; answers how many.
  std::size_t close_all();

 private:
  friend class HubSession;

  void accept();
  void deliver(const std::vector<Delivery>& deliveries);
  void schedule_reply(PendingReply reply);
  std::shared_ptr<HubSession> session(int connection) const;

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_timer_;
  HubState state_;
  int next_connection_ = 1;
  std::map<int, std::weak_ptr<HubSession>> sessions_;  // every TCP connection not yet ended
};

}  // namespace velmora_sim
