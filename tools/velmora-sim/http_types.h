// The stand-in's view of one HTTP exchange, independent of the server code:
// the request as received and the answer to give (or to withhold).
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmora_sim {

using Json = nlohmann::json;

struct HttpRequest {
  std::string method;               // "GET", "POST", ...
  std::string target;               // the request target exactly as received
  std::optional<std::string> auth;  // the "X-QX7-Auth" header, if sent
  std::string body;
};

struct HttpResponse {
  unsigned status = 200;
  std::string body;
  std::string content_type;            // empty: no Content-Type header
  bool hang = false;                   // accept the request and never answer it
  std::chrono::milliseconds delay{0};  // answer only after this long (a slow service)
  // Send only this many bytes of the body (its whole length announced), then
  // close the connection: an answer cut off mid-body.
  std::optional<std::size_t> cut_off;
};

// The two clocks the stand-in reads, taken once per request so that the
// handling code stays a pure function of its inputs.
struct Now {
  std::chrono::steady_clock::time_point steady;
  std::int64_t epoch_ms = 0;
};

Now now();

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD instead of
// throwing, because request bodies are echoed back from outside.
std::string dump(const Json& value);

// Parses `text` as one JSON value; absent on any syntax error.
std::optional<Json> parse(const std::string& text);

HttpResponse json_response(const Json& value, unsigned status = 200);
HttpResponse empty_response(unsigned status);

}  // namespace velmora_sim
