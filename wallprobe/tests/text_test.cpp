/*
 * Checks the helpers that pick a word, an integer or a printable line out of a program's output,
 * mostly through tables of input and expected result. Input without a word, digits or text has a
 * defined result too: an empty string, or an integer marked as having no digits.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace wallprobe {
namespace {

TEST(FirstWord, SkipsWhiteSpaceAndStopsAtIt) {
  EXPECT_EQ(FirstWord("2026-12-16T15:44:07 using 1 processors\n"), "2026-12-16T15:44:07");
  EXPECT_EQ(FirstWord(" \t\r\n\v\fallocation failure"), "allocation");
  EXPECT_EQ(FirstWord("word"), "word");
  EXPECT_EQ(FirstWord(""), "");
  EXPECT_EQ(FirstWord(" \n\t "), "");
}

// `end` is the offset just past the last digit, so skipped white space and the sign count: six
// blanks and "17" give 8. Digits beyond the range are still consumed, and without digits both
// value and end are 0.
TEST(ReadInteger, ReadsTheLeadingIntegerAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::string text;
    bool has_digits;
    std::int64_t value;
    std::size_t end;
  } cases[] = {
      {"42", true, 42, 2},
      {" \t\n\v\f\r17", true, 17, 8},
      {"+8", true, 8, 2},
      {"-3", true, -3, 2},
      {"12abc", true, 12, 2},
      {"3600 seconds", true, 3600, 4},
      {"007", true, 7, 3},
      {"1797443047\n", true, 1797443047, 10},
      {"9223372036854775807", true, kMax, 19},
      {"9223372036854775808", true, kMax, 19},
      {"-9223372036854775808", true, kMin, 20},
      {"-99999999999999999999999", true, kMin, 24},
      {"", false, 0, 0},
      {" \n", false, 0, 0},
      {"-", false, 0, 0},
      {"abc", false, 0, 0},
      {"- 5", false, 0, 0},
      {"+-5", false, 0, 0},
      {"0x10", true, 0, 1},
      {"date: invalid date 'x'", false, 0, 0},
      {std::string("5\0"
                   "6",
                   3),
       true, 5, 1},
  };
  for (const auto& c : cases) {
    const Integer integer = ReadInteger(c.text);
    // The quotes make blanks at either end visible in a failure message.
    EXPECT_EQ(integer.has_digits, c.has_digits) << '"' << c.text << '"';
    EXPECT_EQ(integer.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(integer.end, c.end) << '"' << c.text << '"';
  }
}

// The limit of 200 counts input bytes before escaping: 199 x's and two \x01 bytes keep only the
// first \x01, yet the result is 203 characters long. Inner white space becomes a plain space, and
// a backslash is not doubled.
TEST(FirstLine, TrimsBoundsAndEscapesTheFirstLineWithText) {
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"", ""},
      {" \n\t\n", ""},
      {"\n  srun: error: Invalid partition name specified \r\nsecond\n",
       "srun: error: Invalid partition name specified"},
      {"a\tb\vc\fd\re", "a b c d e"},
      {"a\x1b[31mb\x7f", "a\\x1b[31mb\\x7f"},
      {std::string("nul\0here\x01", 9), "nul\\x00here\\x01"},
      {"caf\xc3\xa9 \xff\xfe", "caf\\xc3\\xa9 \\xff\\xfe"},
      {"back\\slash", "back\\slash"},
      {std::string(1000, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "\x01\x01", std::string(199, 'x') + "\\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstLine(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace wallprobe
