#include "arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wallprobe {
namespace {

// Reads `args`, the program's name put before them.
bool Read(std::vector<const char*> args, ProbeArguments* arguments, Failure* failure) {
  // The vector is a copy, so the caller's list stays as it was. Unlike main's argv, the array has
  // no closing null pointer, and the count alone bounds it.
  args.insert(args.begin(), "wallprobe");
  return ReadArguments(static_cast<int>(args.size()), args.data(), arguments, failure);
}

TEST(ReadArguments, NeedsFourOperands) {
  const std::vector<const char*> all = {"n1", "debug", "100", "1"};
  // Tries the first 0, 1, 2 and 3 operands; each count must give the same message.
  for (std::size_t n = 0; n < all.size(); ++n) {
    ProbeArguments arguments;
    Failure failure;
    EXPECT_FALSE(Read({all.begin(), all.begin() + static_cast<long>(n)}, &arguments, &failure)) << n;
    EXPECT_EQ(failure.ending, Ending::kUsage) << n;
    EXPECT_EQ(failure.message, "Insufficient command-line arguments") << n;
  }
  ProbeArguments arguments;
  Failure failure;
  // The fifth operand is the tolerance, and a sixth is accepted without effect. The brackets and
  // the space in the node list must come through untouched.
  ASSERT_TRUE(Read({"n[1-4] x", "debug", "100", "2", "60", "ignored"}, &arguments, &failure));
  EXPECT_EQ(arguments.request, Request::kProbe);
  EXPECT_EQ(arguments.node_list, "n[1-4] x");
  EXPECT_EQ(arguments.partition, "debug");
  EXPECT_EQ(arguments.wall_time, 100);
  EXPECT_EQ(arguments.task_count, 2);
  EXPECT_EQ(arguments.tolerance, 60);
  // No --timeout was given, so this is the default.
  EXPECT_EQ(arguments.timeout, 300);
}

// Like C's atoi, within 32 bits: leading white space, a sign and the
// leading digits.
TEST(ReadArguments, ReadsNumbersAsThirtyTwoBitIntegers) {
  // Each text is used as both wall time and task count, so the table holds only values of at least
  // 1. Numbers too large stop at the top of the range: 2147483648 reads as 2147483647 and does not
  // wrap to a negative, which would be refused.
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"42", 42},
      {" \t\n\v\f\r17", 17},
      {"+8", 8},
      {"12abc", 12},
      {" 86400s", 86400},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999999", 2147483647},
  };
  for (const auto& c : cases) {
    ProbeArguments arguments;
    Failure failure;
    ASSERT_TRUE(Read({"n1", "debug", c.text, c.text}, &arguments, &failure)) << c.text;
    EXPECT_EQ(arguments.wall_time, c.value) << c.text;
    EXPECT_EQ(arguments.task_count, c.value) << c.text;
  }
}

TEST(ReadArguments, KeepsToleranceWithinTenSecondsAndOneHour) {
  // An out-of-range tolerance is moved to the nearer bound, not refused: "abc" reads as 0 and
  // becomes 10, while 3601 becomes 3600. The values 10, 11 and 3600 pin both edges.
  const struct {
    const char* text;
    std::int64_t tolerance;
  } cases[] = {
      {"3", 10},  {"-50", 10},    {"abc", 10},    {"-99999999999", 10}, {"10", 10},
      {"11", 11}, {"3600", 3600}, {"3601", 3600}, {"7200", 3600},       {"99999999999", 3600},
  };
  for (const auto& c : cases) {
    ProbeArguments arguments;
    Failure failure;
    ASSERT_TRUE(Read({"n1", "debug", "100", "1", c.text}, &arguments, &failure)) << c.text;
    EXPECT_EQ(arguments.tolerance, c.tolerance) << c.text;
  }
}

// A wall time of 0 would ask the scheduler for no limit at all, and a
// negative one or no task for nothing it can answer.
TEST(ReadArguments, RefusesAWallTimeOrTaskCountBelowOne) {
  // Text without leading digits, such as "abc", "x1" or the empty text, counts as 0 and is refused
  // like it. In the last row both values are bad, and the message must name the wall time.
  const struct {
    const char* wall_time;
    const char* task_count;
    const char* message;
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
    ProbeArguments arguments;
    Failure failure;
    EXPECT_FALSE(Read({"n1", "debug", c.wall_time, c.task_count}, &arguments, &failure))
        << c.wall_time << ' ' << c.task_count;
    EXPECT_EQ(failure.ending, Ending::kUsage);
    EXPECT_EQ(failure.message, c.message) << c.wall_time << ' ' << c.task_count;
  }
}

// wallprobe's own options: --timeout's value (the last one given), --json,
// --help and --version (which end the reading), and the operands left
// when the options are taken out: an option after NTASKS is no TOLERANCE.
// How options are read (their forms and places, "--") is the option
// reader's, tested with it.
TEST(ReadArguments, TakesItsOwnOptions) {
  const struct {
    std::vector<const char*> args;
    Request request;
    std::int64_t timeout;
    std::string node_list;
    std::int64_t tolerance;
    bool json;
  } cases[] = {
      {{"--timeout=60", "n1", "debug", "100", "1"}, Request::kProbe, 60, "n1", 10, false},
      {{"--timeout=1", "--timeout=99999999999", "n1", "debug", "100", "1"},
       Request::kProbe,
       99999999999,
       "n1",
       10,
       false},
      {{"--timeout=5", "--help", "--bogus"}, Request::kHelp, 5, "", 10, false},
      {{"--version", "n1"}, Request::kVersion, 300, "", 10, false},
      {{"n1", "debug", "100", "1", "20", "--json"}, Request::kProbe, 300, "n1", 20, true},
      {{"n1", "debug", "100", "1", "--help"}, Request::kHelp, 300, "", 10, false},
      {{"-n1", "debug", "100", "1"}, Request::kProbe, 300, "-n1", 10, false},
  };
  for (const auto& c : cases) {
    ProbeArguments arguments;
    Failure failure;
    ASSERT_TRUE(Read(c.args, &arguments, &failure)) << c.args[0] << ": " << failure.message;
    EXPECT_EQ(arguments.request, c.request) << c.args[0];
    EXPECT_EQ(arguments.timeout, c.timeout) << c.args[0];
    EXPECT_EQ(arguments.node_list, c.node_list) << c.args[0];
    EXPECT_EQ(arguments.tolerance, c.tolerance) << c.args[0];
    EXPECT_EQ(arguments.json, c.json) << c.args[0];
  }
  ProbeArguments arguments;
  Failure failure;
  ASSERT_TRUE(Read({"n1", "debug", "100", "1", "--exclusive", "--mem", "4G"}, &arguments, &failure));
  EXPECT_EQ(arguments.tolerance, 10);
  EXPECT_EQ(JobOptions(arguments), (std::vector<std::string>{"--mem=4G", "--exclusive"}));
}

// The job's shape: nothing but one node unless asked for; each value as it
// was given, the last of a repeated option, in srun's words.
TEST(ReadArguments, TakesTheJobShape) {
  ProbeArguments arguments;
  Failure failure;
  ASSERT_TRUE(Read({"n1", "debug", "100", "1"}, &arguments, &failure));
  EXPECT_EQ(arguments.node_count, 1);
  EXPECT_EQ(JobOptions(arguments), std::vector<std::string>{});

  ASSERT_TRUE(Read({"--gpus", "a100:1", "--exclusive", "--gres=gpu:1", "--gres=gpu:2", "--nodes=2147483647",
                    "--account= x", "n1", "debug", "100", "1"},
                   &arguments, &failure))
      << failure.message;
  EXPECT_EQ(arguments.node_count, 2147483647);
  EXPECT_EQ(JobOptions(arguments),
            (std::vector<std::string>{"--gres=gpu:2", "--gpus=a100:1", "--account= x", "--exclusive"}));
  EXPECT_EQ(arguments.Shape(ShapeIndex("account")), " x");
  EXPECT_EQ(arguments.Shape(ShapeIndex("mem")), "");
}

// Each row of the shape table is read, listed by the help, and reaches srun
// as srun spells it, in the table's order whatever the command line's.
TEST(ReadArguments, EveryShapeOptionFollowsItsRow) {
  std::vector<std::string> words;
  std::vector<std::string> expected;
  for (const ShapeOption& option : kShapeOptions) {
    const std::string flag = "--" + std::string(option.name);
    const std::string word = option.value_name.empty() ? flag : flag + "=v:" + std::string(option.name);
    words.insert(words.begin(), word);
    expected.push_back(word);
    EXPECT_NE(HelpText().find("  " + flag +
                              (option.value_name.empty() ? "" : "=" + std::string(option.value_name))),
              std::string::npos)
        << flag;
  }
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());
  args.insert(args.end(), {"n1", "debug", "100", "1"});
  ProbeArguments arguments;
  Failure failure;
  ASSERT_TRUE(Read(args, &arguments, &failure)) << failure.message;
  EXPECT_EQ(JobOptions(arguments), expected);
  for (const ShapeOption& option : kShapeOptions) {
    if (option.value_name.empty()) continue;
    const std::string empty = "--" + std::string(option.name) + "=";
    EXPECT_FALSE(Read({empty.c_str(), "n1", "debug", "100", "1"}, &arguments, &failure)) << empty;
    EXPECT_EQ(failure.message, "Option --" + std::string(option.name) + " needs a value");
  }
}

}  // namespace
}  // namespace wallprobe
