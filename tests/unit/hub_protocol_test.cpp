// The hub's endpoint URL and the messages exchanged with it, as text.
#include "core/chat/hub_protocol.h"

#include <gtest/gtest.h>

#include <tuple>

namespace velmora {
namespace {

auto fields(const ChatIncoming& m) {
  return std::tie(m.network_id, m.sender_id, m.sender_name, m.body, m.at_ms);
}

TEST(HubProtocol, UrlEncodesTheTokenByteByByte) {
  struct Case {
    std::uint16_t port;
    std::string token;
    std::string url;
  } cases[] = {
      {9994, "AZaz09-._~", "ws://127.0.0.1:9994/?auth=AZaz09-._~"},
      {1, "a/b+c=d", "ws://127.0.0.1:1/?auth=a%2Fb%2Bc%3Dd"},
      {65535, "sp ace%?&#", "ws://127.0.0.1:65535/?auth=sp%20ace%25%3F%26%23"},
      // Every byte of a multi-byte character on its own, in upper-case hex.
      {9994, "\xC3\xA9\xFF", "ws://127.0.0.1:9994/?auth=%C3%A9%FF"},
      {9994, std::string("a\0b", 3), "ws://127.0.0.1:9994/?auth=a%00b"},
      {9994, "", "ws://127.0.0.1:9994/?auth="},
  };
  for (const Case& c : cases) EXPECT_EQ(hub_url(c.port, c.token), c.url) << c.token;
}

TEST(HubProtocol, MessagesAreCompactWithMembersInByteOrder) {
  EXPECT_EQ(encode_auth("s3cr/t\""), R"({"token":"s3cr/t\"","type":"auth"})");
  EXPECT_EQ(encode_register({.address = "a1b2c3d4e5", .network_id = "8056c2e21c000001"}),
            R"({"networkId":"8056c2e21c000001","peerId":"a1b2c3d4e5","type":"register"})");
  EXPECT_EQ(encode_chat_message({.network_id = "8056c2e21c000001",
                                 .target_id = "ffeeddccbb",
                                 .sender_name = "a1b2c3d4e5…",
                                 .body = "two\nlines \"quoted\" \\ tab\t é"}),
            "{\"body\":\"two\\nlines \\\"quoted\\\" \\\\ tab\\t é\",\"networkId\":"
            "\"8056c2e21c000001\",\"senderName\":\"a1b2c3d4e5…\",\"targetId\":\"ffeeddccbb\","
            "\"type\":\"chat_message\"}");
}

TEST(HubProtocol, ControlCharactersAreEscapedAndInvalidUtf8IsRepaired) {
  const std::string body = std::string("nul\0ctl\x01", 8) + "bad\xFF\xC3";
  EXPECT_EQ(encode_chat_message(
                {.network_id = "n", .target_id = "t", .sender_name = "s\x80", .body = body}),
            "{\"body\":\"nul\\u0000ctl\\u0001bad\xEF\xBF\xBD\xEF\xBF\xBD\",\"networkId\":\"n\","
            "\"senderName\":\"s\xEF\xBF\xBD\",\"targetId\":\"t\",\"type\":\"chat_message\"}");
  EXPECT_EQ(encode_auth("\xFE"), "{\"token\":\"\xEF\xBF\xBD\",\"type\":\"auth\"}");
}

TEST(HubProtocol, DecodesChatMessagesWithTheirDefaults) {
  constexpr std::int64_t now = 1'700'000'000'123;
  struct Case {
    std::string text;
    ChatIncoming expected;
  } cases[] = {
      {R"({"at":5,"body":"hi","networkId":"n1","senderId":"a1b2","senderName":"Alice","type":"chat_message"})",
       {"n1", "a1b2", "Alice", "hi", 5}},
      // No "at": the time of receipt.
      {R"({"body":"hi","networkId":"n1","senderId":"a1b2","senderName":"Alice","type":"chat_message"})",
       {"n1", "a1b2", "Alice", "hi", now}},
      // The sender is lowercased, beyond ASCII too; the name is not.
      {R"({"senderId":"A1B2-ÄÖ","senderName":"ÄLICE","type":"chat_message"})",
       {"", "a1b2-äö", "ÄLICE", "", now}},
      // Missing and non-string members are empty.
      {R"({"type":"chat_message"})", {"", "", "", "", now}},
      {R"({"body":7,"networkId":null,"senderId":["x"],"senderName":{"a":"b"},"type":"chat_message"})",
       {"", "", "", "", now}},
      // "at" must be an integer within signed 64 bits.
      {R"({"at":-5,"type":"chat_message"})", {"", "", "", "", -5}},
      {R"({"at":9223372036854775807,"type":"chat_message"})",
       {"", "", "", "", 9223372036854775807}},
      {R"({"at":9223372036854775808,"type":"chat_message"})", {"", "", "", "", now}},
      {R"({"at":1.5,"type":"chat_message"})", {"", "", "", "", now}},
      {R"({"at":1e3,"type":"chat_message"})", {"", "", "", "", now}},
      {R"({"at":"5","type":"chat_message"})", {"", "", "", "", now}},
      // A repeated name keeps its last value; escapes and other members are fine.
      {R"({"type":"other","type":"chat_message","body":"a\u0000b\n","extra":[[[1]]]})",
       {"", "", "", std::string("a\0b\n", 4), now}},
  };
  for (const Case& c : cases) {
    std::optional<ChatIncoming> decoded = decode_hub_message(c.text, now);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(fields(*decoded), fields(c.expected)) << c.text;
  }
}

TEST(HubProtocol, IgnoresEverythingElse) {
  const std::string deep_array = std::string(200'000, '[') + std::string(200'000, ']');
  std::string nested_objects = R"({"type":"chat_message","x":)";
  for (int i = 0; i < 100'000; ++i) nested_objects += R"({"a":)";
  nested_objects += "1" + std::string(100'000, '}') + "}";
  const std::string texts[] = {
      R"({"body":"hi"})",           // no "type"
      R"({"type":5,"body":"hi"})",  // "type" not a string
      R"({"type":null})",
      R"({"type":"register","body":"hi"})",  // another type
      R"({"type":"Chat_Message"})",          // types are compared exactly
      R"({"type":"chat_message "})",
      R"([{"type":"chat_message"}])",  // not an object
      R"("chat_message")",
      "chat_message",  // not JSON
      "",
      R"({"type":"chat_message")",                      // cut short
      R"({"type":"chat_message"} {})",                  // trailing text
      "{\"type\":\"chat_message\",\"body\":\"\xFF\"}",  // not UTF-8
      deep_array,                                       // nested far too deep
      nested_objects,                                   // a chat message, but nested far too deep
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(decode_hub_message(text, 0)) << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace velmora
