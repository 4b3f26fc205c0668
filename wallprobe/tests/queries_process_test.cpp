// Runs the clock and scheduler queries themselves, in this process, with the
// scripted scheduler client and clock of fixtures/bin first on PATH.

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "private_tmp.h"
#include "queries.h"

namespace wallprobe {
namespace {

constexpr std::int64_t kNow = 1797443047;  // 2026-12-16T17:44:07Z
constexpr std::int64_t kTimeout = 300;

class Queries : public testing::PrivateTmpTest {
 protected:
  // A skip in the base SetUp returns only from that function, so IsSkipped is checked before the
  // environment is changed.
  void SetUp() override {
    PrivateTmpTest::SetUp();
    if (IsSkipped()) return;
    std::ofstream(dir_ + "/clock") << kNow << '\n';
    const char* path = std::getenv("PATH");
    saved_path_ = path == nullptr ? "" : path;
    setenv("PATH", (std::string(testing::kFakeBinDir) + ":/usr/bin:/bin").c_str(), 1);
    setenv("FAKE_CLOCK", (dir_ + "/clock").c_str(), 1);
    // A fixed zone makes the zoneless start times below convert to the same epoch seconds on every
    // machine.
    setenv("TZ", "UTC0", 1);
    unsetenv("SLURM_TIME_FORMAT");
  }
  void TearDown() override {
    // After a skipped SetUp saved_path_ is still empty, and PATH is left alone.
    if (!saved_path_.empty()) setenv("PATH", saved_path_.c_str(), 1);
    for (const char* name :
         {"TZ", "FAKE_CLOCK", "FAKE_SRUN_TEXT", "FAKE_SRUN_START", "FAKE_SRUN_THRESHOLD"}) {
      unsetenv(name);
    }
    PrivateTmpTest::TearDown();
  }

  std::string saved_path_;
};

TEST_F(Queries, NowIsTheClockInEpochSeconds) {
  const QueryResult now = GetNowTime(kTimeout);
  EXPECT_EQ(now.learned, Learned::kTime);
  EXPECT_EQ(now.time, kNow);
}

// With TZ at UTC0, the first start time is the same instant as kNow.
TEST_F(Queries, SchedTimeConvertsTheStartOrSaysItCannotBePlaced) {
  setenv("FAKE_SRUN_START", "2026-12-16T17:44:07", 1);
  const QueryResult start = GetSchedTime("n1", "debug", 600, 1, kTimeout);
  EXPECT_EQ(start.learned, Learned::kTime);
  EXPECT_EQ(start.time, 1797443047);

  // Before the epoch: never negative.
  setenv("FAKE_SRUN_START", "1969-12-31T23:00:00", 1);
  // 23:00 on the last day of 1969 is -3600 in epoch seconds, which must come back as 0.
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, kTimeout).time, 0);

  setenv("FAKE_SRUN_TEXT", "allocation failure: Requested node configuration is not available\n", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, kTimeout).learned, Learned::kNotPlaced);
}

// Where no temporary file can be made, the queries run nothing and say so.
TEST_F(Queries, FailWithAMessageWhenNoTemporaryFileCanBeCreated) {
  // Only the outer tmpfs turns read-only; kTestFilesDir is a separate mount, so the fake clock and
  // programs there are unaffected.
  ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const QueryResult now = GetNowTime(kTimeout);
  EXPECT_EQ(now.learned, Learned::kLocalFailure);
  EXPECT_EQ(now.message, "Can't create temporary file in /tmp");

  const QueryResult sched = GetSchedTime("n1", "debug", 100, 1, kTimeout);
  EXPECT_EQ(sched.learned, Learned::kLocalFailure);
  EXPECT_EQ(sched.message, "Can't create temporary file in /tmp");
  // TearDown needs /tmp writable to clear leftovers. The checks since the first remount are
  // EXPECTs, which do not return on failure, so this line is still reached.
  ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
}

}  // namespace
}  // namespace wallprobe
