// The message hub's bookkeeping, apart from the sockets: which handshakes to
// accept, the open connections with their registrations, the routing of chat
// messages between them, the demo contact's replies, and the records tests
// read back through the control API.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_types.h"

namespace velmora_sim {

// A peer that answers every chat message sent to it on its network.
struct HubContact {
  std::string address;  // lowercase
  std::string nickname;
  std::string network_id;
};

// One text message for one connection.
struct Delivery {
  int connection = 0;
  std::string text;
};

// A reply of the demo contact, to go out after a pause.
struct PendingReply {
  int sender_connection = 0;
  std::string sender_peer;  // the sender's peer ID on the network; empty if unregistered
  std::string network_id;
  std::string body;
};

// What one message from a client leads to.
struct Reaction {
  std::vector<Delivery> deliveries;
  std::optional<PendingReply> reply;
  bool close = false;  // the connection broke the protocol: close it
};

// Percent-decoding of a URL component; absent when a "%" is not followed by
// two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text);

class HubState {
 public:
  using Clock = std::chrono::steady_clock;

  HubState(std::string token, std::optional<HubContact> contact);

  // Handshakes. `judge` gives the HTTP status to answer an upgrade request
  // with: 101 to accept, 503 while refusing, 400 for a request that is not a
  // WebSocket upgrade, 401 for a target other than "/?auth=<token>".
  unsigned judge(const std::string& target, bool is_upgrade, Clock::time_point now) const;
  // Records a handshake and its answer; an accepted one opens the connection.
  void record_handshake(int connection, const std::string& target, Json headers, unsigned status);
  // The connection is gone (or is being closed by the hub). Idempotent.
  void close(int connection);

  // A text message from a client, received at `epoch_ms`.
  Reaction receive(int connection, const std::string& text, std::int64_t epoch_ms);
  // A binary message: true when it must close the connection (it came
  // before the auth message). Binary messages are not logged.
  bool receive_binary(int connection) const;
  // Where a reply of the demo contact goes when its pause is over.
  std::vector<Delivery> deliver_reply(const PendingReply& reply, std::int64_t epoch_ms) const;

  bool is_open(int connection) const { return connections_.contains(connection); }
  std::vector<int> open_connections() const;
  std::vector<int> authenticated_connections() const;

  // Control.
  void refuse_for(std::chrono::milliseconds duration, Clock::time_point now);
  void clear_messages() { messages_.clear(); }
  void clear_handshakes() { handshakes_.clear(); }
  Json messages() const { return messages_; }
  // Every chat message the hub routed, as its recipients see it.
  Json routed() const { return routed_; }
  Json handshakes() const { return handshakes_; }
  Json connections() const;
  Json stats() const;

 private:
  struct Connection {
    bool authenticated = false;
    std::vector<std::pair<std::string, std::string>> registrations;  // network ID, peer ID
    Json headers;
  };

  const std::string* peer_on(const Connection& connection, const std::string& network_id) const;
  std::vector<int> registered_as(const std::string& network_id, const std::string& peer_id) const;
  Reaction route(int connection, const Json& message, std::int64_t epoch_ms);

  std::string token_;
  std::optional<HubContact> contact_;
  std::map<int, Connection> connections_;  // open connections by ID
  Json messages_ = Json::array();
  Json routed_ = Json::array();
  Json handshakes_ = Json::array();
  std::uint64_t upgrades_ = 0;
  std::uint64_t refused_ = 0;
  Clock::time_point refuse_until_{};
};

}  // namespace velmora_sim
