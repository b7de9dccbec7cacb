// What the chat process and the message hub say to each other over the
// WebSocket: the endpoint URL, the messages the worker writes (one compact
// JSON object each, members in ascending byte order) and the one kind of
// message it accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/chat/hub_types.h"

namespace velmora {

// "ws://127.0.0.1:{port}/?auth={token}", the token percent-encoded byte by
// byte: A–Z a–z 0–9 - . _ ~ as they are, every other byte "%XX" in upper-case
// hex.
std::string hub_url(std::uint16_t port, const std::string& token);

// {"token":…,"type":"auth"}, written once right after each handshake.
std::string encode_auth(const std::string& token);
// {"networkId":…,"peerId":…,"type":"register"}
std::string encode_register(const HubRegister& command);
// {"body":…,"networkId":…,"senderName":…,"targetId":…,"type":"chat_message"}
std::string encode_chat_message(const HubSend& command);

// Bytes that are not valid UTF-8 in any of the strings above are written as
// U+FFFD; encoding never fails.

// A text message from the hub: a JSON object whose "type" is the string
// "chat_message" becomes a message ("networkId", "senderId", "senderName",
// "body": strings, else ""; "at": an integer that fits 64 signed bits, else
// `now_ms`; the sender ID Unicode-lowercased). Anything else, among it text
// that is not JSON or is nested deeper than a hub message ever is, gives
// none. Never throws.
std::optional<ChatIncoming> decode_hub_message(std::string_view text, std::int64_t now_ms);

}  // namespace velmora
