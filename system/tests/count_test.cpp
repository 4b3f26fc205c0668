/*
 * Checks that ReadCount takes a text only when all of it is decimal digits and the value fits a
 * signed 64-bit integer.
 */
#include "count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace jobtools {
namespace {

TEST(Count, DigitsAloneWithinSixtyFourBits) {
  const struct {
    std::string text;
    std::optional<std::int64_t> count;
  } cases[] = {
      {"0", 0},
      {"007", 7},
      {"300", 300},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5", std::nullopt},
      {"12x", std::nullopt},
      {"0x10", std::nullopt},
  };
  // The bars show where the text begins and ends, so an empty one or a stray blank stands out.
  for (const auto& c : cases) EXPECT_EQ(ReadCount(c.text), c.count) << "|" << c.text << "|";
}

}  // namespace
}  // namespace jobtools
