#include "json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace jobtools {
namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsOnlyValidUtf8) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"debug", "\"debug\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\n\t\r", "\"\\n\\t\\r\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      // Valid UTF-8 of two, three and four bytes, the largest code point.
      {"gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
       "\"gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\""},
      // Not UTF-8: a stray continuation byte, a sequence cut short (at the
      // end too), overlong forms, a surrogate, beyond U+10FFFF, 0xff. Each
      // byte that is not part of a valid sequence is one U+FFFD.
      {"\x80", "\"\\ufffd\""},
      {"\xc3x", "\"\\ufffdx\""},
      {"\xe2\x82", "\"\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"a\xff"
       "b",
       "\"a\\ufffdb\""},
      // Long texts, read eight bytes at a time: what needs escaping or
      // checking anywhere in a word, and the edges of the plain bytes
      // (0x1f and 0x20, 0x7f and 0x80).
      {"plain text\"with a quote, \x1f and \\ in the middle\x7f \xc3\xbc\x80 0123456789abcdef",
       "\"plain text\\\"with a quote, \\u001f and \\\\ in the middle\x7f \xc3\xbc\\ufffd 0123456789abcdef\""},
  };
  for (const auto& c : cases) {
    std::string json = "[";
    AppendJsonString(c.text, &json);
    EXPECT_EQ(json, "[" + c.json) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace jobtools
