/*
 * Turns the worker's structs into the JSON text the hub reads, and the hub's text back into a
 * struct. The encoders fill a flat object and hand it to dump_compact; the decoder parses, filters
 * on "type", then fills each field on its own, so a missing field costs a default and not the
 * message. Nothing is remembered between calls: sending a registration before its messages is up
 * to the caller.
 */
#include "core/chat/hub_protocol.h"

#include <limits>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/service/loopback_url.h"

namespace velmora {
namespace {

// Hub messages are flat objects; anything nested deeper is not one of them,
// and refusing it early keeps a hostile text from exhausting the stack.
constexpr int kMaxMessageDepth = 32;

std::optional<std::int64_t> int64_member(const Json& object, std::string_view name) {
  const Json* m = member(object, name);
  if (m == nullptr || !m->is_number_integer()) return std::nullopt;
  // is_number_integer also holds for unsigned values, which need their own range check:
  // 9223372036854775808 is one above the signed maximum and gives none, where a bare cast would
  // make it negative.
  if (m->is_number_unsigned()) {
    const auto value = m->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  return m->get<std::int64_t>();
}

}  // namespace

std::string hub_url(std::uint16_t port, const std::string& token) {
  // Encoding keeps a token with a reserved character in one piece: a raw "&" would end the auth
  // value, "%26" does not.
  return "ws://127.0.0.1:" + std::to_string(port) + "/?auth=" + percent_encode(token);
}

std::string encode_auth(const std::string& token) {
  Json message = Json::object();
  message["token"] = token;
  message["type"] = "auth";
  return dump_compact(message);
}

std::string encode_register(const HubRegister& command) {
  Json message = Json::object();
  message["networkId"] = command.network_id;
  message["peerId"] = command.address;
  message["type"] = "register";
  return dump_compact(message);
}

std::string encode_chat_message(const HubSend& command) {
  Json message = Json::object();
  message["body"] = command.body;
  message["networkId"] = command.network_id;
  message["senderName"] = command.sender_name;
  message["targetId"] = command.target_id;
  message["type"] = "chat_message";
  return dump_compact(message);
}

std::optional<ChatIncoming> decode_hub_message(std::string_view text, std::int64_t now_ms) {
  const std::optional<Json> value = parse_json(text, kMaxMessageDepth);
  if (!value || !value->is_object()) return std::nullopt;
  const Json* type = member(*value, "type");
  // The string check must come first, since get_ref throws on a value of another type.
  if (type == nullptr || !type->is_string() ||
      type->get_ref<const std::string&>() != "chat_message") {
    return std::nullopt;
  }
  ChatIncoming message;
  message.network_id = string_member(*value, "networkId");
  // The parser accepts only valid UTF-8, which is what lowercasing needs.
  message.sender_id = utf8_lower(string_member(*value, "senderId"));
  message.sender_name = string_member(*value, "senderName");
  message.body = string_member(*value, "body");
  // A missing "at" or one such as 1.5 takes now_ms; a negative integer is kept.
  message.at_ms = int64_member(*value, "at").value_or(now_ms);
  return message;
}

}  // namespace velmora
