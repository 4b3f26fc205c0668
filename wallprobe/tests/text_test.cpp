#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "answer_text.h"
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

TEST(IsDateTime, TakesTheStandardFormOnly) {
  for (const char* word : {"2026-12-16T17:44:07", "12026-01-01T00:00:00", "0000-00-00T00:00:00"}) {
    EXPECT_TRUE(IsDateTime(word)) << word;
  }
  for (const char* word : {"", "srun:", "allocation", "17:44:07", "2026-12-16", "2026-12-16 17:44:07",
                           "2026-12-16T17:44:07Z", "2026-12-16T17:44", "26-12-16T17:44:07",
                           "2026-1a-16T17:44:07", "x2026-12-16T17:44:07", "2026/12/16T17:44:07"}) {
    EXPECT_FALSE(IsDateTime(word)) << word;
  }
}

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

// The answers srun gives, as the two substitutions leave them.
TEST(ReadSchedAnswer, FindsTheDecidingLineWhereverItStands) {
  const struct {
    const char* text;
    AnswerKind kind;
    const char* start;
  } cases[] = {
      {"2026-12-16T15:43:53 nodes n1 in partition debug\n", AnswerKind::kStart, "2026-12-16T15:43:53"},
      // A warning before the start.
      {"srun: error: Required nodelist includes more nodes than permitted by max-node count (2 > 1). "
       "Eliminating nodes from the nodelist.\n2026-12-16T15:43:53 nodes n1 in partition debug\n",
       AnswerKind::kStart, "2026-12-16T15:43:53"},
      {"srun: warning: something\n\n  2026-12-16T15:43:53 x\n", AnswerKind::kStart, "2026-12-16T15:43:53"},
      {"allocation failure: Requested node configuration is not available\n", AnswerKind::kNotPlaced, ""},
      {"allocation failure: Requested time limit is invalid (missing or exceeds some limit)\n",
       AnswerKind::kNotPlaced, ""},
      {"allocation failure: More processors requested than permitted\n", AnswerKind::kNotPlaced, ""},
      {"allocation failure: Requested nodes not in this partition\n", AnswerKind::kNotPlaced, ""},
      {"srun: error: QOSMaxWallDurationPerJobLimit\nallocation failure: Job violates accounting/QOS policy "
       "(job submit limit, user's size and/or time limits)\n",
       AnswerKind::kNotPlaced, ""},
      {"allocation failure: Unable to contact slurm controller (connect failure)\n", AnswerKind::kNotJudged,
       ""},
      {"allocation failure: Socket timed out on send/recv operation\n", AnswerKind::kNotJudged, ""},
      {"allocation failure: Invalid node name specified\n", AnswerKind::kNotJudged, ""},
      {"srun: error: invalid partition specified: nosuchpart\nallocation failure: Invalid partition name "
       "specified\n",
       AnswerKind::kNotJudged, ""},
      {"srun: error: Unable to allocate resources: Invalid partition name specified\n", AnswerKind::kNone,
       ""},
      {"sh: 1: srun: not found\n", AnswerKind::kNone, ""},
      {"", AnswerKind::kNone, ""},
      {"  \n\n", AnswerKind::kNone, ""},
      // A date-time that is not the first word is no start.
      {"srun: 2026-12-16T15:43:53\n", AnswerKind::kNone, ""},
  };
  for (const auto& c : cases) {
    const SchedAnswer answer = ReadSchedAnswer(c.text);
    EXPECT_EQ(answer.kind, c.kind) << c.text;
    EXPECT_EQ(answer.start, c.start) << c.text;
  }
}

}  // namespace
}  // namespace wallprobe
