#include "arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
    std::string error;
    EXPECT_FALSE(ReadArguments(argc, argv, error).has_value()) << argc;
    EXPECT_EQ(error, "Insufficient command-line arguments") << argc;
  }
  std::string error;
  EXPECT_TRUE(ReadArguments(5, argv, error).has_value());
  EXPECT_EQ(error, "");
}

TEST(ReadArguments, ReadsNumbersAndDefaultsOrClampsTolerance) {
  std::string error;
  const char* four[] = {"wallprobe", "n[1-4] x", "debug", " 86400s", "+2 tasks"};
  const auto defaulted = ReadArguments(5, four, error);
  ASSERT_TRUE(defaulted.has_value());
  EXPECT_EQ(defaulted->node_list, "n[1-4] x");
  EXPECT_EQ(defaulted->partition, "debug");
  EXPECT_EQ(defaulted->wall_time, 86400);
  EXPECT_EQ(defaulted->task_count, 2);
  EXPECT_EQ(defaulted->tolerance, 10);

  const char* low[] = {"wallprobe", "n1", "p", "100", "1", "3"};
  EXPECT_EQ(ReadArguments(6, low, error)->tolerance, 10);
  const char* high[] = {"wallprobe", "n1", "p", "100", "1", "7200", "ignored"};
  EXPECT_EQ(ReadArguments(7, high, error)->tolerance, 3600);
  const char* mid[] = {"wallprobe", "n1", "p", "100", "1", "60"};
  EXPECT_EQ(ReadArguments(6, mid, error)->tolerance, 60);
}

// A wall time of 0 would ask the scheduler for no limit at all, and a
// negative one or no task for nothing it can answer.
TEST(ReadArguments, RefusesAWallTimeOrTaskCountBelowOne) {
  const struct {
    const char* wall_time;
    const char* task_count;
    const char* error;
  } cases[] = {
      {"0", "1", "WALLTIME must be a whole number of seconds, at least 1"},
      {"abc", "1", "WALLTIME must be a whole number of seconds, at least 1"},
      {"", "1", "WALLTIME must be a whole number of seconds, at least 1"},
      {"-5", "1", "WALLTIME must be a whole number of seconds, at least 1"},
      {" -2147483648", "1", "WALLTIME must be a whole number of seconds, at least 1"},
      {"100", "0", "NTASKS must be a whole number, at least 1"},
      {"100", "-1", "NTASKS must be a whole number, at least 1"},
      {"100", "x1", "NTASKS must be a whole number, at least 1"},
      {"0", "0", "WALLTIME must be a whole number of seconds, at least 1"},
  };
  for (const auto& c : cases) {
    const char* argv[] = {"wallprobe", "n1", "debug", c.wall_time, c.task_count};
    std::string error;
    EXPECT_FALSE(ReadArguments(5, argv, error).has_value()) << c.wall_time << ' ' << c.task_count;
    EXPECT_EQ(error, c.error) << c.wall_time << ' ' << c.task_count;
  }
}

}  // namespace
}  // namespace wallprobe
