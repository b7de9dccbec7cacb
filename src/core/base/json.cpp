#include "core/base/json.h"

namespace velmora {
namespace {

struct TooDeep {};

}  // namespace

std::optional<Json> parse_json(std::string_view text, int max_depth) {
  try {
    if (max_depth <= 0) {
      return Json::parse(text.begin(), text.end());
    }
    // The callback sees the depth of each value before it is descended into,
    // so the walk stops at the first level past the limit instead of
    // building the whole tree first.
    Json::parser_callback_t limit = [max_depth](int depth, Json::parse_event_t event, Json&) {
      if ((event == Json::parse_event_t::object_start ||
           event == Json::parse_event_t::array_start) &&
          depth + 1 > max_depth) {
        throw TooDeep{};
      }
      return true;
    };
    return Json::parse(text.begin(), text.end(), limit);
  } catch (const Json::exception&) {
    return std::nullopt;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string string_member(const Json& object, std::string_view name, std::string_view fallback) {
  const Json* m = member(object, name);
  if (m && m->is_string()) return m->get<std::string>();
  return std::string(fallback);
}

bool bool_member(const Json& object, std::string_view name, bool fallback) {
  const Json* m = member(object, name);
  if (m && m->is_boolean()) return m->get<bool>();
  return fallback;
}

}  // namespace velmora
