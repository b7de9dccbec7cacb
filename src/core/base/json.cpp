#include "core/base/json.h"

#include <vector>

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

namespace {

// Values at most this deep go to nlohmann's own recursive walks, which are
// faster and need far less than a thread's stack at this depth.
constexpr std::size_t kRecursionSafeDepth = 512;

std::string dump_value(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool deeper_than(const Json& value, std::size_t limit) {
  struct Frame {
    const Json* node;
    std::size_t depth;
  };
  std::vector<Frame> stack{{&value, 0}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    if (!frame.node->is_structured()) continue;
    if (frame.depth + 1 > limit) return true;
    for (const Json& child : *frame.node) {
      if (child.is_structured()) stack.push_back({&child, frame.depth + 1});
    }
  }
  return false;
}

std::string dump_compact(const Json& value) {
  if (!deeper_than(value, kRecursionSafeDepth)) return dump_value(value);
  std::string out;
  struct Frame {
    const Json* node;
    Json::const_iterator next;
  };
  std::vector<Frame> stack;
  // Writes a scalar or an empty container whole; opens any other container.
  auto visit = [&](const Json& v) {
    if (!v.is_structured() || v.empty()) {
      out += dump_value(v);
      return;
    }
    out += v.is_object() ? '{' : '[';
    stack.push_back({&v, v.cbegin()});
  };
  visit(value);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->cend()) {
      out += frame.node->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (frame.next != frame.node->cbegin()) out += ',';
    if (frame.node->is_object()) {
      out += dump_value(Json(frame.next.key()));
      out += ':';
    }
    const Json& child = *frame.next;
    ++frame.next;  // before visit, which may grow the stack under `frame`
    visit(child);
  }
  return out;
}

Json copy_json(const Json& value) {
  if (!deeper_than(value, kRecursionSafeDepth)) return value;
  Json result;
  struct Frame {
    const Json* from;
    Json* to;
  };
  // Map nodes never move, and each array is sized before its elements are
  // handed out, so the targets stay where they are while the walk fills them.
  std::vector<Frame> stack{{&value, &result}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    if (frame.from->is_object()) {
      *frame.to = Json::object();
      for (auto it = frame.from->cbegin(); it != frame.from->cend(); ++it) {
        stack.push_back({&*it, &(*frame.to)[it.key()]});
      }
    } else if (frame.from->is_array()) {
      *frame.to = Json::array();
      auto& elements = frame.to->get_ref<Json::array_t&>();
      elements.resize(frame.from->size());
      for (std::size_t i = 0; i < elements.size(); ++i) {
        stack.push_back({&(*frame.from)[i], &elements[i]});
      }
    } else {
      *frame.to = *frame.from;
    }
  }
  return result;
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
