// Reads srun's answers as the pipeline leaves them, and runs the clock and
// scheduler queries themselves, in this process, with the scripted scheduler
// client and clock of fixtures/bin first on PATH.

#include "scheduler.h"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "private_tmp.h"

namespace wallprobe {
namespace {

constexpr std::int64_t kNow = 1797443047;  // 2026-12-16T17:44:07Z
constexpr std::int64_t kTimeout = 300;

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

// srun's own start lines (SLURM 22.05, and 25.05 with its cluster and its
// literal "a"), as the first substitution leaves them and as srun printed
// them: the same start either way.
TEST(ReadSchedAnswer, ReadsTheStartWithOrWithoutSrunsWordsBeforeIt) {
  const char* lines[] = {
      "srun: Job 1 to start at 2026-12-16T15:44:07 using 1 processors on nodes n1 in partition debug",
      "srun: Job 7 to start at 2026-12-16T15:44:07 on cluster ci a using 2 processors on nodes n1 in "
      "partition debug",
      "srun: Job  to start at 2026-12-16T15:44:07 using 1 processors on nodes  in partition debug",
  };
  for (const std::string line : lines) {
    const std::string edited = line.substr(line.find(" to start at ") + 13);
    for (const std::string& text : {line, edited, "srun: warning: x\n" + line + "\n"}) {
      const SchedAnswer answer = ReadSchedAnswer(text);
      EXPECT_EQ(answer.kind, AnswerKind::kStart) << text;
      EXPECT_EQ(answer.start, "2026-12-16T15:44:07") << text;
    }
  }
  for (const char* text :
       {"srun: Job 1 to start at now\n", " srun: Job 1 to start at 2026-12-16T15:44:07\n",
        "srun: Job x to start at 2026-12-16T15:44:07\n", "srun: job 1 to start at 2026-12-16T15:44:07\n"}) {
    EXPECT_EQ(ReadSchedAnswer(text).kind, AnswerKind::kNone) << text;
  }
}

// A start is a date-time in the standard form, the year of four digits or
// more, and nothing else.
TEST(ReadSchedAnswer, TakesAStartInTheStandardFormOnly) {
  for (const std::string word : {"2026-12-16T17:44:07", "12026-01-01T00:00:00", "0000-00-00T00:00:00"}) {
    const SchedAnswer answer = ReadSchedAnswer(word + " nodes n1\n");
    EXPECT_EQ(answer.kind, AnswerKind::kStart) << word;
    EXPECT_EQ(answer.start, word);
  }
  for (const std::string word :
       {"srun:", "17:44:07", "2026-12-16", "2026-12-16 17:44:07", "2026-12-16T17:44:07Z", "2026-12-16T17:44",
        "26-12-16T17:44:07", "2026-1a-16T17:44:07", "x2026-12-16T17:44:07", "2026/12/16T17:44:07"}) {
    EXPECT_EQ(ReadSchedAnswer(word + " nodes n1\n").kind, AnswerKind::kNone) << word;
  }
}

class Queries : public testing::PrivateTmpTest {
 protected:
  void SetUp() override {
    PrivateTmpTest::SetUp();
    if (IsSkipped()) return;
    std::ofstream(dir_ + "/clock") << kNow << '\n';
    const char* path = std::getenv("PATH");
    saved_path_ = path == nullptr ? "" : path;
    setenv("PATH", (std::string(testing::kFakeBinDir) + ":/usr/bin:/bin").c_str(), 1);
    setenv("FAKE_CLOCK", (dir_ + "/clock").c_str(), 1);
    setenv("TZ", "UTC0", 1);
    unsetenv("SLURM_TIME_FORMAT");
  }
  void TearDown() override {
    if (!saved_path_.empty()) setenv("PATH", saved_path_.c_str(), 1);
    for (const char* name :
         {"TZ", "FAKE_CLOCK", "FAKE_SRUN_TEXT", "FAKE_SRUN_START", "FAKE_SRUN_THRESHOLD"}) {
      unsetenv(name);
    }
    PrivateTmpTest::TearDown();
  }

  // When the scheduler would start a 600 s job: its epoch second, or
  // nothing when it cannot place it.
  static std::optional<std::int64_t> Start() {
    std::optional<std::int64_t> start = -1;
    Failure failure;
    EXPECT_TRUE(GetSchedTime("n1", "debug", 600, 1, kTimeout, &start, &failure)) << failure.message;
    return start;
  }

  std::string saved_path_;
};

TEST_F(Queries, NowIsTheClockInEpochSeconds) {
  std::int64_t now = 0;
  Failure failure;
  EXPECT_TRUE(GetNowTime(kTimeout, &now, &failure)) << failure.message;
  EXPECT_EQ(now, kNow);
}

TEST_F(Queries, SchedTimeConvertsTheStartOrSaysItCannotBePlaced) {
  setenv("FAKE_SRUN_START", "2026-12-16T17:44:07", 1);
  EXPECT_EQ(Start(), 1797443047);

  // Before the epoch: never negative.
  setenv("FAKE_SRUN_START", "1969-12-31T23:00:00", 1);
  EXPECT_EQ(Start(), 0);

  setenv("FAKE_SRUN_TEXT", "allocation failure: Requested node configuration is not available\n", 1);
  EXPECT_EQ(Start(), std::nullopt);
}

// Where no temporary file can be made, the queries run nothing and say so.
TEST_F(Queries, FailWithAMessageWhenNoTemporaryFileCanBeCreated) {
  ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  std::int64_t now = 0;
  Failure failure;
  EXPECT_FALSE(GetNowTime(kTimeout, &now, &failure));
  EXPECT_EQ(failure.ending, Ending::kLocalFailure);
  EXPECT_EQ(failure.message, "Can't create temporary file in /tmp");

  std::optional<std::int64_t> start;
  failure = {};
  EXPECT_FALSE(GetSchedTime("n1", "debug", 100, 1, kTimeout, &start, &failure));
  EXPECT_EQ(failure.ending, Ending::kLocalFailure);
  EXPECT_EQ(failure.message, "Can't create temporary file in /tmp");
  ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
}

}  // namespace
}  // namespace wallprobe
