// Runs the clock and scheduler queries themselves, in this process, with the
// scripted scheduler client of fixtures/bin first on PATH.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "queries.h"

namespace wallprobe {
namespace {

class Queries : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path == nullptr ? "" : path;
    setenv("PATH", (std::string(FAKE_BIN_DIR) + ":/usr/bin:/bin").c_str(), 1);
    setenv("TZ", "UTC0", 1);
    unsetenv("SLURM_TIME_FORMAT");
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    for (const char* name : {"TZ", "FAKE_SRUN_MODE", "FAKE_SRUN_START", "FAKE_SRUN_THRESHOLD"}) {
      unsetenv(name);
    }
  }

  std::string saved_path_;
};

TEST_F(Queries, NowIsTheClockInEpochSeconds) {
  const std::int64_t before = std::time(nullptr);
  const QueryResult now = GetNowTime();
  ASSERT_TRUE(now.ok);
  EXPECT_GE(now.time, before);
  EXPECT_LE(now.time, std::time(nullptr));
}

TEST_F(Queries, SchedTimeConvertsTheStartOrFallsBack) {
  setenv("FAKE_SRUN_START", "2026-12-16T17:44:07", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, 99).time, 1797443047);

  // Before the epoch: never negative.
  setenv("FAKE_SRUN_START", "1969-12-31T23:00:00", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, 99).time, 0);

  setenv("FAKE_SRUN_MODE", "garbage", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, 99).time, 0);

  setenv("FAKE_SRUN_MODE", "allocation", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, 1797443047).time, 1797443047);
  const QueryResult negative = GetSchedTime("n1", "debug", 600, 1, -5);
  EXPECT_TRUE(negative.ok);
  EXPECT_EQ(negative.time, 0);
}

}  // namespace
}  // namespace wallprobe
