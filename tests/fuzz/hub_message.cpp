// The hub's messages: the input is a text message from the hub, decoded as
// the worker decodes it; what it decodes to is encoded as the window would
// send it and decoded again. The raw bytes also go through the encoders and
// the hub URL, whose outputs must stay valid JSON and a clean URL.
#include <cctype>
#include <string>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/chat/hub_protocol.h"
#include "fuzz_support.h"

namespace velmora {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void check_url(const std::string& raw) {
  const std::string url = hub_url(9994, raw);
  const std::string prefix = "ws://127.0.0.1:9994/?auth=";
  FUZZ_CHECK(url.rfind(prefix, 0) == 0);
  std::string decoded;
  for (std::size_t i = prefix.size(); i < url.size(); ++i) {
    const char c = url[i];
    if (c == '%') {
      FUZZ_CHECK(i + 2 < url.size());
      const int high = hex_value(url[i + 1]), low = hex_value(url[i + 2]);
      FUZZ_CHECK(high >= 0 && low >= 0);
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
                 c == '~');
      decoded.push_back(c);
    }
  }
  FUZZ_CHECK(decoded == raw);
}

void check_encoders(const std::string& raw) {
  const std::string text = repair_utf8(raw);
  const std::optional<Json> auth = parse_json(encode_auth(raw));
  FUZZ_CHECK(auth && string_member(*auth, "token") == text && auth->size() == 2);
  const std::optional<Json> reg = parse_json(encode_register({raw, raw}));
  FUZZ_CHECK(reg && string_member(*reg, "peerId") == text &&
             string_member(*reg, "networkId") == text);
  // A message the window sends is not one the worker accepts from the hub
  // unless it names its sender, which the window never does.
  const std::optional<ChatIncoming> echoed =
      decode_hub_message(encode_chat_message({raw, raw, raw, raw}), kNow);
  FUZZ_CHECK(echoed && echoed->sender_id.empty() && echoed->body == text &&
             echoed->network_id == text && echoed->sender_name == text && echoed->at_ms == kNow);
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string raw(fuzz::as_text(data, size));
  if (const std::optional<ChatIncoming> message = decode_hub_message(raw, kNow)) {
    const std::optional<Json> value = parse_json(raw);
    FUZZ_CHECK(value && value->is_object());
    FUZZ_CHECK(message->sender_id == fuzz::lower_keeping_nuls(string_member(*value, "senderId")));
    for (const std::string* field :
         {&message->network_id, &message->sender_id, &message->sender_name, &message->body}) {
      FUZZ_CHECK(is_valid_utf8(*field));
    }
    const std::optional<ChatIncoming> again =
        decode_hub_message(encode_chat_message({message->network_id, message->sender_id,
                                                message->sender_name, message->body}),
                           message->at_ms);
    FUZZ_CHECK(again && again->network_id == message->network_id &&
               again->sender_name == message->sender_name && again->body == message->body &&
               again->at_ms == message->at_ms);
  }
  check_url(raw);
  check_encoders(raw);
  return 0;
}
