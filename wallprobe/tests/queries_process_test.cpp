// Runs the clock and scheduler queries themselves, in this process, with the
// scripted scheduler client and clock of fixtures/bin first on PATH.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "private_tmp.h"
#include "queries.h"

namespace wallprobe {
namespace {

constexpr std::int64_t kNow = 1797443047;  // 2026-12-16T17:44:07Z

class Queries : public testing::PrivateTmpTest {
 protected:
  void SetUp() override {
    PrivateTmpTest::SetUp();
    if (IsSkipped()) return;
    std::ofstream(dir_ + "/clock") << kNow << '\n';
    const char* path = std::getenv("PATH");
    saved_path_ = path == nullptr ? "" : path;
    setenv("PATH", (std::string(FAKE_BIN_DIR) + ":/usr/bin:/bin").c_str(), 1);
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

  std::string saved_path_;
};

TEST_F(Queries, NowIsTheClockInEpochSeconds) {
  const QueryResult now = GetNowTime();
  ASSERT_TRUE(now.ok);
  EXPECT_EQ(now.time, kNow);
}

TEST_F(Queries, SchedTimeConvertsTheStartOrFallsBack) {
  setenv("FAKE_SRUN_START", "2026-12-16T17:44:07", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, 99).time, 1797443047);

  // Before the epoch: never negative.
  setenv("FAKE_SRUN_START", "1969-12-31T23:00:00", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, 99).time, 0);

  setenv("FAKE_SRUN_TEXT", "allocation failure: Requested node configuration is not available\n", 1);
  EXPECT_EQ(GetSchedTime("n1", "debug", 600, 1, 1797443047).time, 1797443047);
  const QueryResult negative = GetSchedTime("n1", "debug", 600, 1, -5);
  EXPECT_TRUE(negative.ok);
  EXPECT_EQ(negative.time, 0);
}

}  // namespace
}  // namespace wallprobe
