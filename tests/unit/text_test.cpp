#include "core/base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Text, RepairReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xff", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},                                // truncated two-byte sequence
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // one maximal subpart
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                          // the euro sign
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Text, LowerAndTrim) {
  EXPECT_EQ(utf8_lower("ABC-Ünï"), "abc-ünï");
  // A NUL is a character like any other: what follows it is lowered too.
  using namespace std::string_literals;
  EXPECT_EQ(utf8_lower("7E\0AB"s), "7e\0ab"s);
  EXPECT_EQ(utf8_lower("\0Ü\0\0"s), "\0ü\0\0"s);
  EXPECT_EQ(utf8_lower(""), "");
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n tok en\xC2\xA0\xE2\x80\xA8\n"), "tok en");
  EXPECT_EQ(trim_unicode_whitespace(" \n "), "");
}

}  // namespace
}  // namespace velmora
