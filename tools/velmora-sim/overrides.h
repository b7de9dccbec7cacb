// Canned answers that tests put in front of the API: by path (and
// optionally method), a status, a raw or generated body, or no answer at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_types.h"

namespace velmora_sim {

struct Override {
  std::string path;
  std::optional<std::string> method;   // absent: any method
  HttpResponse response;               // status, body, content type, hang
  std::optional<std::uint64_t> times;  // absent: unlimited
};

// Reads an override from its control JSON: {"path", "method"?, "status"?,
// "body"?, "content_type"?, "body_size"?, "cut_off"?, "hang"?, "times"?}. Absent with a
// reason in `error` when a member is missing or of the wrong kind.
std::optional<Override> parse_override(const Json& rule, std::string& error);

// Exactly `size` bytes of valid JSON: an array of "x" strings padded with
// spaces (or "0" for a single byte).
std::string filler_body(std::size_t size);

class Overrides {
 public:
  void add(Override override_) { overrides_.push_back(std::move(override_)); }
  void clear() { overrides_.clear(); }
  // The answer of the most recently added override matching the request,
  // counting one use of it.
  std::optional<HttpResponse> take(const std::string& method, const std::string& path);

 private:
  std::vector<Override> overrides_;
};

}  // namespace velmora_sim
