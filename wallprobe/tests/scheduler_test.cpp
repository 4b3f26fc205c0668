// Runs the clock and scheduler queries themselves, in this process, with the
// scripted scheduler client and clock of fixtures/bin first on PATH.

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

  // What the scheduler query learns of a 600 s job: "start EPOCH", "not
  // placed", or its failure's message.
  static std::string Ask() {
    std::optional<std::int64_t> start;
    std::string said;
    Failure failure;
    if (!GetSchedTime({"n1", "debug", 1, 1, {}}, 600, kTimeout, &start, &said, &failure))
      return failure.message;
    return start ? "start " + std::to_string(*start) : "not placed";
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
  EXPECT_EQ(Ask(), "start 1797443047");

  // Before the epoch: never negative.
  setenv("FAKE_SRUN_START", "1969-12-31T23:00:00", 1);
  EXPECT_EQ(Ask(), "start 0");

  setenv("FAKE_SRUN_TEXT", "allocation failure: Requested node configuration is not available\n", 1);
  EXPECT_EQ(Ask(), "not placed");
}

// The line of srun's answer that decides, wherever it stands: a start, a
// request that cannot be placed, or one that could not be judged (the query
// fails with srun's first line).
TEST_F(Queries, SchedTimeFindsTheDecidingLineOfTheAnswer) {
  const std::string no_answer = "wallprobe: no answer from the scheduler: ";
  const std::string start = "start " + std::to_string(kNow - 7214);  // 2026-12-16T15:43:53
  const struct {
    const char* text;
    std::string learned;
  } cases[] = {
      {"srun: Job 1 to start at 2026-12-16T15:43:53 using 1 processors on nodes n1 in partition debug\n",
       start},
      {"2026-12-16T15:43:53 nodes n1 in partition debug\n", start},
      // Newer releases: a literal "a", a cluster, a line of jobs to preempt.
      {"srun: Job 1 to start at 2026-12-16T15:43:53 a using 1 processors on nodes n1 in partition debug\n",
       start},
      {"srun: Job 1 to start at 2026-12-16T15:43:53 on cluster ci a using 1 processors on nodes n1 in "
       "partition debug\n  Preempts: 77,78\n",
       start},
      // Warnings before the start.
      {"srun: error: Required nodelist includes more nodes than permitted by max-node count (2 > 1). "
       "Eliminating nodes from the nodelist.\nsrun: Job 1 to start at 2026-12-16T15:43:53 using 1 "
       "processors\n",
       start},
      {"srun: warning: something\n\n  2026-12-16T15:43:53 x\n", start},
      {"allocation failure: Requested node configuration is not available\n", "not placed"},
      {"allocation failure: Requested time limit is invalid (missing or exceeds some limit)\n", "not placed"},
      {"allocation failure: More processors requested than permitted\n", "not placed"},
      {"allocation failure: Requested nodes not in this partition\n", "not placed"},
      {"srun: error: QOSMaxWallDurationPerJobLimit\nallocation failure: Job violates accounting/QOS policy "
       "(job submit limit, user's size and/or time limits)\n",
       "not placed"},
      {"allocation failure: Unable to contact slurm controller (connect failure)\n",
       no_answer + "allocation failure: Unable to contact slurm controller (connect failure)"},
      {"allocation failure: Socket timed out on send/recv operation\n",
       no_answer + "allocation failure: Socket timed out on send/recv operation"},
      {"allocation failure: Invalid node name specified\n",
       no_answer + "allocation failure: Invalid node name specified"},
      // Names in the job's options that the scheduler does not have.
      {"allocation failure: Invalid generic resource (gres) specification\n",
       no_answer + "allocation failure: Invalid generic resource (gres) specification"},
      {"allocation failure: Invalid Trackable RESource (TRES) specification\n",
       no_answer + "allocation failure: Invalid Trackable RESource (TRES) specification"},
      {"allocation failure: Invalid feature specification\n",
       no_answer + "allocation failure: Invalid feature specification"},
      {"allocation failure: Requested reservation is invalid\n",
       no_answer + "allocation failure: Requested reservation is invalid"},
      {"allocation failure: Access denied to requested reservation\n",
       no_answer + "allocation failure: Access denied to requested reservation"},
      // The reason said first, the failure itself without one (SLURM 22.05).
      {"srun: error: Invalid generic resource (gres) specification\nallocation failure: No error\n",
       no_answer + "srun: error: Invalid generic resource (gres) specification"},
      {"allocation failure: No error\n", no_answer + "allocation failure: No error"},
      {"srun: error: invalid partition specified: nosuchpart\nallocation failure: Invalid partition name "
       "specified\n",
       no_answer + "srun: error: invalid partition specified: nosuchpart"},
      {"srun: error: Unable to allocate resources: Invalid partition name specified\n",
       no_answer + "srun: error: Unable to allocate resources: Invalid partition name specified"},
      {"", no_answer + "no output"},
      {"  \n\n", no_answer + "no output"},
      // A date-time that is not the first word is no start.
      {"srun: 2026-12-16T15:43:53\n", no_answer + "srun: 2026-12-16T15:43:53"},
  };
  for (const auto& c : cases) {
    setenv("FAKE_SRUN_TEXT", c.text, 1);
    EXPECT_EQ(Ask(), c.learned) << c.text;
  }
}

// A start is a date-time in the standard form, the year of four digits or
// more, and nothing else, though date could read more.
TEST_F(Queries, SchedTimeTakesAStartInTheStandardFormOnly) {
  for (const char* word : {"2026-12-16T17:44:07", "02026-12-16T17:44:07"}) {
    setenv("FAKE_SRUN_START", word, 1);
    EXPECT_EQ(Ask(), "start 1797443047") << word;
  }
  for (const std::string word : {"17:44:07", "2026-12-16", "2026-12-16 17:44:07", "2026-12-16T17:44:07Z",
                                 "2026-12-16T17:44", "26-12-16T17:44:07", "2026-1a-16T17:44:07",
                                 "x2026-12-16T17:44:07", "2026/12/16T17:44:07", "@1797443047"}) {
    setenv("FAKE_SRUN_START", word.c_str(), 1);
    EXPECT_EQ(Ask(), "wallprobe: no answer from the scheduler: " + word +
                         " using 1 processors on nodes n1 in partition debug")
        << word;
  }
}

// Where no temporary file can be made, the queries run nothing and say so.
TEST_F(Queries, FailWithAMessageWhenNoTemporaryFileCanBeCreated) {
  ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  std::int64_t now = 0;
  Failure failure;
  EXPECT_FALSE(GetNowTime(kTimeout, &now, &failure));
  EXPECT_EQ(failure.ending, Ending::kLocalFailure);
  EXPECT_EQ(failure.message, "Can't create temporary file in /tmp: Read-only file system");

  std::optional<std::int64_t> start;
  failure = {};
  std::string said;
  EXPECT_FALSE(GetSchedTime({"n1", "debug", 1, 1, {}}, 100, kTimeout, &start, &said, &failure));
  EXPECT_EQ(failure.ending, Ending::kLocalFailure);
  EXPECT_EQ(failure.message, "Can't create temporary file in /tmp: Read-only file system");
  ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
}

}  // namespace
}  // namespace wallprobe
