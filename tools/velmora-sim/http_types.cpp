/*
 * Reads the clocks and converts between JSON, text and HTTP answers; json_response builds its body
 * through dump, so invalid UTF-8 is replaced there too.
 */
#include "http_types.h"

namespace velmora_sim {

Now now() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  return Now{steady_clock::now(), duration_cast<milliseconds>(since_epoch).count()};
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse(const std::string& text) {
  // With exceptions off, a syntax error gives a discarded value, which differs from null: the text
  // "null" parses successfully.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

HttpResponse json_response(const Json& value, unsigned status) {
  HttpResponse response;
  response.status = status;
  response.body = dump(value);
  response.content_type = "application/json";
  return response;
}

HttpResponse empty_response(unsigned status) {
  HttpResponse response;
  response.status = status;
  return response;
}

}  // namespace velmora_sim
