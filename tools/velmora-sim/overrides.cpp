/*
 * Turns control JSON into canned answers and hands them out to matching requests. parse_override
 * checks a rule and builds the complete response up front, including any generated body.
 * Overrides::take then copies that response for each match and drops the override once its uses
 * run out.
 */
#include "overrides.h"

#include <algorithm>
#include <cctype>

namespace velmora_sim {

namespace {

// Large enough to pass any cap a client may have (10 MiB), small enough not
// to take the machine down by a typo.
constexpr std::uint64_t MAX_BODY_SIZE = 256ULL << 20;

std::string upper(std::string text) {
  // toupper is undefined for negative values, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string filler_body(std::size_t size) {
  if (size == 0) return {};
  if (size == 1) return "0";
  std::string body;
  body.reserve(size);
  body += '[';
  // Each element "x" takes three bytes and a separating comma one more.
  while (body.size() + (body.size() > 1 ? 4 : 3) + 1 <= size)
    body += body.size() > 1 ? ",\"x\"" : "\"x\"";
  body.append(size - body.size() - 1, ' ');
  body += ']';
  return body;
}

std::optional<Override> parse_override(const Json& rule, std::string& error) {
  if (!rule.is_object()) {
    error = "an override is a JSON object";
    return std::nullopt;
  }
  Override result;
  auto path = rule.find("path");
  if (path == rule.end() || !path->is_string()) {
    error = "\"path\" must be a string";
    return std::nullopt;
  }
  result.path = path->get<std::string>();
  if (!result.path.empty() && result.path.front() == '/') result.path.erase(0, 1);
  // Members arrive sorted by name, so "body_size" follows "body" and wins when both are given.
  for (const auto& [name, value] : rule.items()) {
    if (name == "path") continue;
    if (name == "method" && value.is_string()) {
      result.method = upper(value.get<std::string>());
    } else if (name == "status" && value.is_number_unsigned() && value >= 100 && value <= 599) {
      result.response.status = value.get<unsigned>();
    } else if (name == "body" && value.is_string()) {
      result.response.body = value.get<std::string>();
    } else if (name == "content_type" && value.is_string()) {
      result.response.content_type = value.get<std::string>();
    } else if (name == "body_size" && value.is_number_unsigned() && value <= MAX_BODY_SIZE) {
      result.response.body = filler_body(value.get<std::size_t>());
    } else if (name == "cut_off" && value.is_number_unsigned()) {
      result.response.cut_off = value.get<std::size_t>();
    } else if (name == "hang" && value.is_boolean()) {
      result.response.hang = value.get<bool>();
    } else if (name == "times" && value.is_number_unsigned() && value > 0) {
      result.times = value.get<std::uint64_t>();
    } else {
      // A known member with a wrong type or range also lands here, such as status 600 or times 0.
      error = "bad or unknown member \"" + name + "\"";
      return std::nullopt;
    }
  }
  // Checked after the loop, when the body is final. Without a body even 0 is rejected, as 0 >= 0.
  if (result.response.cut_off && *result.response.cut_off >= result.response.body.size()) {
    error = "\"cut_off\" must be shorter than the body";
    return std::nullopt;
  }
  if (result.response.content_type.empty() && !result.response.body.empty()) {
    result.response.content_type = "application/json";
  }
  return result;
}

std::optional<HttpResponse> Overrides::take(const std::string& method, const std::string& path) {
  auto it = std::find_if(overrides_.rbegin(), overrides_.rend(), [&](const Override& o) {
    return o.path == path && (!o.method || *o.method == method);
  });
  if (it == overrides_.rend()) return std::nullopt;
  // Copied first, because the erase below may destroy the override.
  HttpResponse response = it->response;
  // A reverse iterator's base() is one element further on, so next(it).base() points at the match
  // itself.
  if (it->times && --*it->times == 0) overrides_.erase(std::next(it).base());
  return response;
}

}  // namespace velmora_sim
