#include "core/base/json.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Json, RepeatedNameKeepsLastValueAndDumpIsCompactSorted) {
  auto v = parse_json(R"( {"b": 1, "a": [true, null], "b": "x"} )");
  ASSERT_TRUE(v);
  EXPECT_EQ(dump_compact(*v), R"({"a":[true,null],"b":"x"})");
}

TEST(Json, RejectsTrailingTextAndNestingPastTheLimit) {
  EXPECT_FALSE(parse_json("{} x"));
  EXPECT_FALSE(parse_json(""));
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_json(nested(127), 127));
  EXPECT_FALSE(parse_json(nested(128), 127));
  EXPECT_TRUE(parse_json(nested(128)));
}

// Far deeper than a thread's stack allows nlohmann's own recursive walks.
std::string deeply_nested(int levels, const std::string& core) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += (i % 2 == 0) ? "{\"k\u00e9\":" : "[1,";
  text += core;
  for (int i = levels - 1; i >= 0; --i) text += (i % 2 == 0) ? "}" : "]";
  return text;
}

TEST(Json, DumpAndCopyOfAnyDepthMatchTheRecursiveForm) {
  // Past a modest depth the explicit-stack walks take over from nlohmann's;
  // both must give the same text.
  for (int levels : {3, 600, 200000}) {
    // Already compact, with members in order and escapes as nlohmann writes
    // them, so the text must come back unchanged.
    const std::string text = deeply_nested(levels, R"(["\u0001\"x\"",2.5,null,true,[],{}])");
    const std::string& expected = text;
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << levels;
    EXPECT_EQ(dump_compact(*parsed), expected) << levels;
    const Json copy = copy_json(*parsed);
    EXPECT_EQ(dump_compact(copy), expected) << levels;
  }
}

TEST(Json, DeeperThanCountsArraysAndObjects) {
  const Json value = *parse_json(R"([1,{"a":[[]]},"[[[["])");
  EXPECT_FALSE(deeper_than(value, 4));
  EXPECT_TRUE(deeper_than(value, 3));
  EXPECT_FALSE(deeper_than(Json("x"), 0));
}

}  // namespace
}  // namespace velmora
