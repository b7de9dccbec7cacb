/*
 * Turns handshakes, client messages and clock readings handed in by the caller into decisions,
 * returned as values for the caller to carry out. judge only reads; a connection enters
 * connections_ when record_handshake is given status 101, must authenticate with its first text
 * message to receive, and can then register peers and send chat messages. Routing and the delivery
 * of replies both look up recipients in connections_ at the moment they run. A contact's reply
 * takes two steps: route returns a PendingReply, and deliver_reply later works out who gets it.
 */
#include "hub_state.h"

#include <algorithm>

namespace velmora_sim {

namespace {

constexpr std::string_view AUTH_TARGET_PREFIX = "/?auth=";

// Gives -1 for a character that is not a hexadecimal digit, which percent_decode tests for; 'b'
// and 'B' both give 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. Only A to Z
// are folded, whatever the locale.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The string member `name` of `object`, if there is one.
const std::string* string_member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string string_or_empty(const Json& object, const char* name) {
  const std::string* value = string_member(object, name);
  return value ? *value : std::string();
}

std::string chat_message(std::int64_t at, const std::string& body, const std::string& network_id,
                         const std::string& sender_id, const std::string& sender_name) {
  return dump(Json{{"at", at},
                   {"body", body},
                   {"networkId", network_id},
                   {"senderId", sender_id},
                   {"senderName", sender_name},
                   {"type", "chat_message"}});
}

}  // namespace

// Copies plain characters and replaces each escape by one byte: "%2F" gives 2 * 16 + 15 = 47, a
// slash. A "+" stays a "+".
std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 rejects it before
    // text[2] is read.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return decoded;
}

HubState::HubState(std::string token, std::optional<HubContact> contact)
    : token_(std::move(token)), contact_(std::move(contact)) {}

// The order of the checks decides the status: a refusal period answers 503 even to a request with
// the right token. Everything after the prefix counts as the token, so a further query parameter
// makes it differ, and a malformed escape gives 401 like a wrong token.
unsigned HubState::judge(const std::string& target, bool is_upgrade, Clock::time_point now) const {
  if (now < refuse_until_) return 503;
  if (!is_upgrade) return 400;
  if (target.rfind(AUTH_TARGET_PREFIX, 0) != 0) return 401;
  const std::optional<std::string> token = percent_decode(target.substr(AUTH_TARGET_PREFIX.size()));
  return token && *token == token_ ? 101 : 401;
}

void HubState::record_handshake(int connection, const std::string& target, Json headers,
                                unsigned status) {
  // Copies the headers into the log first, because the accepted branch below moves them into the
  // connection.
  handshakes_.push_back(Json{
      {"connection", connection}, {"target", target}, {"headers", headers}, {"status", status}});
  if (status == 101) {
    ++upgrades_;
    connections_[connection] = Connection{false, {}, std::move(headers)};
  } else {
    ++refused_;
  }
}

void HubState::close(int connection) {
  connections_.erase(connection);
}

// Logs the text before any check, so messages that are malformed, unauthenticated or from a closed
// connection appear in messages_ too.
Reaction HubState::receive(int connection, const std::string& text, std::int64_t epoch_ms) {
  messages_.push_back(Json{{"connection", connection}, {"text", text}});
  auto it = connections_.find(connection);
  if (it == connections_.end()) return {};  // already being closed
  Connection& from = it->second;
  const std::optional<Json> message = parse(text);
  const bool is_object = message && message->is_object();
  const std::string* type = is_object ? string_member(*message, "type") : nullptr;

  // Until it is authenticated, a connection may send only a valid auth message; anything else,
  // including text that does not parse, asks for a close. The entry stays in connections_ until
  // close is called.
  if (!from.authenticated) {
    const std::string* token = is_object ? string_member(*message, "token") : nullptr;
    if (type && *type == "auth" && token && *token == token_) {
      from.authenticated = true;
      return {};
    }
    return Reaction{{}, std::nullopt, true};
  }
  if (!type) return {};
  if (*type == "register") {
    const std::string* network_id = string_member(*message, "networkId");
    const std::string* peer_id = string_member(*message, "peerId");
    if (!network_id || !peer_id) return {};
    auto registration = std::find_if(from.registrations.begin(), from.registrations.end(),
                                     [&](const auto& r) { return r.first == *network_id; });
    // A connection holds at most one peer ID per network, so registering again on the same network
    // replaces the earlier one.
    if (registration != from.registrations.end()) {
      registration->second = *peer_id;
    } else {
      from.registrations.emplace_back(*network_id, *peer_id);
    }
    return {};
  }
  if (*type == "chat_message") return route(connection, *message, epoch_ms);
  return {};
}

// Builds the text once and sends it to all connections registered as the target, which can include
// the sender's own. The at() call relies on receive having found the connection. A sender without
// a registration on this network gets an empty sender ID, and the message is still routed and
// recorded in routed_.
Reaction HubState::route(int connection, const Json& message, std::int64_t epoch_ms) {
  const std::string* network_id = string_member(message, "networkId");
  const std::string* target_id = string_member(message, "targetId");
  if (!network_id || !target_id) return {};
  const std::string* own_peer = peer_on(connections_.at(connection), *network_id);
  const std::string sender_id = own_peer ? *own_peer : std::string();
  const std::string body = string_or_empty(message, "body");
  const std::string text =
      chat_message(epoch_ms, body, *network_id, sender_id, string_or_empty(message, "senderName"));
  routed_.push_back(Json{{"connection", connection},
                         {"networkId", *network_id},
                         {"senderId", sender_id},
                         {"targetId", *target_id},
                         {"body", body}});

  Reaction reaction;
  for (int to : registered_as(*network_id, *target_id)) reaction.deliveries.push_back({to, text});
  // Independent of the deliveries above: the contact answers even if no connection is registered
  // under its address. The network ID must match exactly, the address in any case.
  if (contact_ && contact_->network_id == *network_id &&
      equals_ignoring_ascii_case(contact_->address, *target_id)) {
    reaction.reply = PendingReply{connection, sender_id, *network_id, "Got it: " + body};
  }
  return reaction;
}

bool HubState::receive_binary(int connection) const {
  auto it = connections_.find(connection);
  return it != connections_.end() && !it->second.authenticated;
}

// Recipients are looked up now, not when the message came in, so a sender that has reconnected and
// registered again still gets the reply. With an empty sender peer, only the original connection
// can receive it, and only while it is open.
std::vector<Delivery> HubState::deliver_reply(const PendingReply& reply,
                                              std::int64_t epoch_ms) const {
  if (!contact_) return {};
  const std::string text =
      chat_message(epoch_ms, reply.body, reply.network_id, contact_->address, contact_->nickname);
  std::vector<Delivery> deliveries;
  if (!reply.sender_peer.empty()) {
    // To the sender as a peer: wherever it is registered now.
    for (int to : registered_as(reply.network_id, reply.sender_peer)) {
      deliveries.push_back({to, text});
    }
  } else if (is_open(reply.sender_connection)) {
    deliveries.push_back({reply.sender_connection, text});
  }
  return deliveries;
}

const std::string* HubState::peer_on(const Connection& connection,
                                     const std::string& network_id) const {
  for (const auto& [network, peer] : connection.registrations) {
    if (network == network_id) return &peer;
  }
  return nullptr;
}

// Walks connections_ in ascending ID order and may find several connections, since one peer can be
// registered on more than one.
std::vector<int> HubState::registered_as(const std::string& network_id,
                                         const std::string& peer_id) const {
  std::vector<int> found;
  for (const auto& [id, connection] : connections_) {
    const std::string* peer = peer_on(connection, network_id);
    if (connection.authenticated && peer && equals_ignoring_ascii_case(*peer, peer_id)) {
      found.push_back(id);
    }
  }
  return found;
}

std::vector<int> HubState::open_connections() const {
  std::vector<int> ids;
  for (const auto& [id, connection] : connections_) ids.push_back(id);
  return ids;
}

std::vector<int> HubState::authenticated_connections() const {
  std::vector<int> ids;
  for (const auto& [id, connection] : connections_) {
    if (connection.authenticated) ids.push_back(id);
  }
  return ids;
}

// A duration of zero or less ends a running refusal. Otherwise the end is exclusive: 5000 ms set
// at second 100 refuses until just before second 105.
void HubState::refuse_for(std::chrono::milliseconds duration, Clock::time_point now) {
  refuse_until_ = duration.count() > 0 ? now + duration : Clock::time_point{};
}

Json HubState::connections() const {
  Json list = Json::array();
  for (const auto& [id, connection] : connections_) {
    Json registrations = Json::array();
    for (const auto& [network, peer] : connection.registrations) {
      registrations.push_back(Json{{"networkId", network}, {"peerId", peer}});
    }
    list.push_back(Json{{"connection", id},
                        {"authenticated", connection.authenticated},
                        {"registrations", std::move(registrations)},
                        {"headers", connection.headers}});
  }
  return list;
}

Json HubState::stats() const {
  return Json{{"upgrades", upgrades_}, {"refused", refused_}};
}

}  // namespace velmora_sim
