// JSON values as the system handles them: objects keep their members in
// ascending byte order, a repeated name keeps its last value, and whatever we
// write is compact. nlohmann::json's default object type does exactly that.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using Json = nlohmann::json;

// Parses a whole text holding one JSON value (surrounding white space
// allowed). Absent on a syntax error, trailing text, invalid UTF-8 inside a
// string, or nesting deeper than `max_depth` levels (0: no limit; the
// outermost array or object counts as one level).
std::optional<Json> parse_json(std::string_view text, int max_depth = 0);

// Compact text with sorted members; invalid UTF-8 in strings becomes U+FFFD
// instead of failing. Any depth: the walk keeps its own stack, since values
// from outside can nest far deeper than a thread's stack allows.
std::string dump_compact(const Json& value);

// A copy of `value`, of any depth (nlohmann's copy recurses once a level).
Json copy_json(const Json& value);

// Whether `value` nests more than `limit` arrays and objects deep; stops at
// the first level past the limit.
bool deeper_than(const Json& value, std::size_t limit);

// Typed member access with the system's defaults: a missing member or one of
// another type yields the fallback.
std::string string_member(const Json& object, std::string_view name,
                          std::string_view fallback = "");
bool bool_member(const Json& object, std::string_view name, bool fallback = false);
const Json* member(const Json& object, std::string_view name);

}  // namespace velmora
