// The one isolation rule for outside text shown inside our sentences and
// labels: which fields need it, and how what they open is closed.
#include "core/base/bidi_isolation.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using namespace std::string_literals;

TEST(IsolateDirection, LeftToRightTextStaysAsItIs) {
  for (const std::string& field : {""s, "Alice"s, "two\nlines"s, "a\0b"s, "[x] 1: 2"s,
                                   "Grüße — Ünal"s, "Ωμέγα Жанна 東京 😀"s, "\u2028"s}) {
    EXPECT_FALSE(needs_direction_isolation(field));
    EXPECT_EQ(isolate_direction(field), field);
  }
}

TEST(IsolateDirection, ClosesWhatTheFieldOpensAndDropsWhatClosesNothing) {
  struct Case {
    std::string field;
    std::string isolated;
  } cases[] = {
      {"\u05E9\u05DC\u05D5\u05DD", "\u2068\u05E9\u05DC\u05D5\u05DD\u2069"},  // Hebrew
      {"Ünal \u0661\u0662", "\u2068Ünal \u0661\u0662\u2069"},                // Arabic-Indic digits
      {"a\u200Fb", "\u2068a\u200Fb\u2069"},                                  // RLM
      {"\U00010900", "\u2068\U00010900\u2069"},                              // Phoenician
      {"\U0001E900", "\u2068\U0001E900\u2069"},                              // Adlam
      {"\uFEFC", "\u2068\uFEFC\u2069"},  // an Arabic presentation form
      {"\u202Eevil", "\u2068\u202Eevil\u202C\u2069"},
      {"\u202Aa\u202Bb\u2067c", "\u2068\u202Aa\u202Bb\u2067c\u2069\u202C\u202C\u2069"},
      {"\u202E\u202Cok", "\u2068\u202E\u202Cok\u2069"},                // balanced: kept
      {"\u2069\u202Cx", "\u2068x\u2069"},                              // closing nothing: removed
      {"\u2066a\u202Eb\u2069c", "\u2068\u2066a\u202Eb\u2069c\u2069"},  // PDI closes RLO too
      {"\u202Ea\u2066b\u202Cc",
       "\u2068\u202Ea\u2066bc\u2069\u202C\u2069"},  // PDF can't leave an isolate
      // Each paragraph of the field is isolated and closed on its own.
      {"\u202Eone\ntwo", "\u2068\u202Eone\u202C\u2069\n\u2068two\u2069"},
      {"\u2067a\u2029b\r\u0085c",
       "\u2068\u2067a\u2069\u2069\u2029\u2068b\u2069\r\u2068\u2069\u0085\u2068c\u2069"},
      {"\u202Ea\x1C"
       "b",
       "\u2068\u202Ea\u202C\u2069\x1C\u2068b\u2069"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(needs_direction_isolation(c.field));
    EXPECT_EQ(isolate_direction(c.field), c.isolated) << c.field;
  }
}

}  // namespace
}  // namespace velmora
