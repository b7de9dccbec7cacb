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

}  // namespace
}  // namespace velmora
