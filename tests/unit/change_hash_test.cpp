/*
 * Checks the hash that tells whether a JSON answer changed. Each test parses small texts and
 * passes them to hash_result, then either compares two hashes or rebuilds the expected byte stream
 * by hand and runs it through crc64_update from a start value of 0. The CRC itself is pinned
 * first, since the byte-stream checks rely on it.
 */
#include "core/base/change_hash.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Json parse(const char* text) {
  // The result is dereferenced unchecked, so the text must be valid JSON.
  return *parse_json(text);
}

TEST(ChangeHash, Crc64CheckValue) {
  EXPECT_EQ(crc64_update(0, "123456789"), 0xe9c6d914c4b8d9caULL);
}

TEST(ChangeHash, ValuesMadeOfZeroBytesHashToZero) {
  // From a start of 0, zero bytes leave this CRC at 0, however many there are.
  for (const char* text : {"null", "false", "[]", "{}", "[null]", "[[],{}]"}) {
    EXPECT_EQ(hash_result(parse(text)), 0u) << text;
  }
  EXPECT_NE(hash_result(parse("true")), 0u);
  // The number 0 is fed as the character '0', which is not a zero byte.
  EXPECT_NE(hash_result(parse("0")), 0u);
  EXPECT_NE(hash_result(parse("\"\"")), hash_result(parse("\"a\"")));
}

TEST(ChangeHash, FeedsTheDocumentedBytes) {
  // A string is 0x00 then its bytes; an object member is its name then the
  // value's own bytes.
  EXPECT_EQ(hash_result(parse("\"123456789\"")), crc64_update(0, std::string_view("\0"
                                                                                  "123456789",
                                                                                  10)));
  // The literal is split because "\01" would be read as a single octal escape. The explicit length
  // 4 is needed as well, since a view made from a plain C string stops at the first zero byte.
  EXPECT_EQ(hash_result(parse("{\"a\":1}")), crc64_update(0, std::string_view("\0a\0"
                                                                              "1",
                                                                              4)));
  EXPECT_EQ(hash_result(parse("-12")), crc64_update(0, std::string_view("\0-12", 4)));
  EXPECT_EQ(hash_result(parse("[true,false]")), crc64_update(0, std::string_view("\0\0\1\0\0", 5)));
  EXPECT_EQ(hash_result(parse("2.5")), crc64_update(0, std::string_view("\0"
                                                                        "2.5",
                                                                        4)));
}

TEST(ChangeHash, ClockAndNetconfRevisionValuesDoNotCount) {
  const auto base =
      hash_result(parse(R"({"address":"abc","clock":1,"x":[{"netconfRevision":3}]})"));
  // The value is skipped whatever its type, and also inside nested arrays and objects.
  EXPECT_EQ(base,
            hash_result(parse(R"({"address":"abc","clock":999,"x":[{"netconfRevision":"z"}]})")));
  EXPECT_NE(base, hash_result(parse(R"({"address":"abd","clock":1,"x":[{"netconfRevision":3}]})")));
  // Their names still count.
  EXPECT_NE(base, hash_result(parse(R"({"address":"abc","x":[{"netconfRevision":3}]})")));
}

TEST(ChangeHash, OrderAndStructureMatter) {
  EXPECT_NE(hash_result(parse("[1,2]")), hash_result(parse("[2,1]")));
  EXPECT_NE(hash_result(parse("[[1],2]")), hash_result(parse("[1,[2]]")));
  // Members are walked in ascending name order, whatever the text order.
  EXPECT_EQ(hash_result(parse(R"({"b":1,"a":2})")), hash_result(parse(R"({"a":2,"b":1})")));
}

TEST(ChangeHash, DeepNestingDoesNotExhaustTheStack) {
  // Recursion would need a call frame per level; nested empty arrays feed just zero bytes, hence
  // the hash of 0.
  const int depth = 200000;
  std::string text(depth, '[');
  text.append(depth, ']');
  auto value = parse_json(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(hash_result(*value), 0u);
}

}  // namespace
}  // namespace velmora
