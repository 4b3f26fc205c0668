#include "arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace wallprobe {
namespace {

TEST(ReadInt32, ReadsLeadingNumberLikeTheCommandLineExpects) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"42", 42},
      {" \t\n\v\f\r17", 17},
      {"+8", 8},
      {"-3", -3},
      {"12abc", 12},
      {"3600 seconds", 3600},
      {"007", 7},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"-99999999999999999999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadInt32(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ClampTolerance, KeepsToleranceWithinTenSecondsAndOneHour) {
  EXPECT_EQ(ClampTolerance(3), 10);
  EXPECT_EQ(ClampTolerance(-50), 10);
  EXPECT_EQ(ClampTolerance(10), 10);
  EXPECT_EQ(ClampTolerance(11), 11);
  EXPECT_EQ(ClampTolerance(3600), 3600);
  EXPECT_EQ(ClampTolerance(3601), 3600);
  EXPECT_EQ(ClampTolerance(7200), 3600);
}

TEST(ReadArguments, NeedsFourArguments) {
  const char* argv[] = {"wallprobe", "n1", "debug", "100", "1"};
  for (int argc = 1; argc < 5; ++argc) {
    EXPECT_FALSE(ReadArguments(argc, argv).has_value()) << argc;
  }
  EXPECT_TRUE(ReadArguments(5, argv).has_value());
}

TEST(ReadArguments, ReadsNumbersAndDefaultsOrClampsTolerance) {
  const char* four[] = {"wallprobe", "n[1-4] x", "debug", " 86400s", "-2"};
  const auto defaulted = ReadArguments(5, four);
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_EQ(defaulted->node_list, "n[1-4] x");
  EXPECT_EQ(defaulted->partition, "debug");
  EXPECT_EQ(defaulted->wall_time, 86400);
  EXPECT_EQ(defaulted->task_count, -2);
  EXPECT_EQ(defaulted->tolerance, 10);

  const char* low[] = {"wallprobe", "n1", "p", "100", "1", "3"};
  EXPECT_EQ(ReadArguments(6, low)->tolerance, 10);
  const char* high[] = {"wallprobe", "n1", "p", "100", "1", "7200", "ignored"};
  EXPECT_EQ(ReadArguments(7, high)->tolerance, 3600);
  const char* mid[] = {"wallprobe", "n1", "p", "100", "1", "60"};
  EXPECT_EQ(ReadArguments(6, mid)->tolerance, 60);
}

}  // namespace
}  // namespace wallprobe
