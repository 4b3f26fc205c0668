#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "read_back.h"
#include "time_text.h"

namespace wallprobe {
namespace {

TEST(FormatWallTime, WritesUnreducedHoursMinutesSeconds) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {1, "00:00:01"},
      {61, "00:01:01"},
      {3600, "01:00:00"},
      {25 * 3600 + 61, "25:01:01"},
      {100 * 3600, "100:00:00"},
      {2147483647, "596523:14:07"},
      {4294967296 * 3600 + 59, "4294967296:00:59"},
      {-61, "-00:01:01"},
      {std::numeric_limits<std::int64_t>::min(), "-2562047788015215:30:08"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatWallTime(c.seconds), c.text) << c.seconds;
  }
}

TEST(FormatDuration, WritesDaysHoursMinutesSeconds) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00:00"},
      {40, "00:00:00:40"},
      {86400 + 3600 + 60 + 1, "01:01:01:01"},
      {100 * 86400, "100:00:00:00"},
      {2147483647, "24855:03:14:07"},
      {-90061, "-01:01:01:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
  }
}

TEST(FirstWord, SkipsWhiteSpaceAndStopsAtIt) {
  EXPECT_EQ(FirstWord("2026-12-16T15:44:07 using 1 processors\n"), "2026-12-16T15:44:07");
  EXPECT_EQ(FirstWord(" \t\r\n\v\fallocation failure"), "allocation");
  EXPECT_EQ(FirstWord("word"), "word");
  EXPECT_EQ(FirstWord(""), "");
  EXPECT_EQ(FirstWord(" \n\t "), "");
}

TEST(ReadNumber, ReadsSignedDecimalFromTheStart) {
  EXPECT_EQ(ReadNumber("1797443047\n"), 1797443047);
  EXPECT_EQ(ReadNumber("  \n-42x"), -42);
  EXPECT_EQ(ReadNumber("+7"), 7);
  EXPECT_EQ(ReadNumber("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ReadNumber("9223372036854775808"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ReadNumber("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ReadNumber("-99999999999999999999999"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ReadNumber(""), std::nullopt);
  EXPECT_EQ(ReadNumber(" \n"), std::nullopt);
  EXPECT_EQ(ReadNumber("-"), std::nullopt);
  EXPECT_EQ(ReadNumber("date: invalid date 'x'"), std::nullopt);
}

}  // namespace
}  // namespace wallprobe
