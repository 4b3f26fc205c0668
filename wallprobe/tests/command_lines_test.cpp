/*
 * Pins the exact text of the shell commands for the clock, epoch conversion, removal and scheduler
 * query, since a change in quoting or spacing alters what the shell runs.
 */
#include "command_lines.h"

#include <gtest/gtest.h>

namespace wallprobe {
namespace {

TEST(CommandLines, ClockEpochAndRemoval) {
  EXPECT_EQ(ClockCommand("/tmp/now.AbC123"), "date '+%FT%H:%M:%S' > '/tmp/now.AbC123'");
  EXPECT_EQ(EpochCommand("2026-12-16T17:44:07", "/tmp/sched.AbC123"),
            "date '--date=2026-12-16T17:44:07' +%s > '/tmp/sched.AbC123'");
  // The quote in the text must not end the shell word, or the rm after it would run as a command.
  EXPECT_EQ(EpochCommand("x';rm -rf ~;'", "/tmp/now.Q"),
            "date '--date=x'\\'';rm -rf ~;'\\''' +%s > '/tmp/now.Q'");
  EXPECT_EQ(RemoveCommand("/tmp/now.AbC123"), "rm -f '/tmp/now.AbC123'");
}

TEST(CommandLines, SchedulerPipeline) {
  // 25 * 3600 + 61 is 90061 seconds, written 25:01:01: hours go past 24 and are not turned into
  // days.
  EXPECT_EQ(SchedCommand("n1", "debug", 25 * 3600 + 61, 4, "/tmp/sched.AbC123"),
            "SLURM_TIME_FORMAT=standard srun --test-only --nodes=1 '--nodelist=n1' "
            "'--partition=debug' --ntasks=4 --time=25:01:01 2>&1"
            " | sed 's/^srun: Job [0-9]* to start at //g'"
            " | sed 's/ using [0-9]* processors on n1/ /g'"
            " > '/tmp/sched.AbC123'");
}

TEST(CommandLines, SchedulerPipelineQuotesAndEscapesTheNodeList) {
  // The node list appears twice: only shell-quoted for srun, but escaped for sed and then quoted
  // in the second script. The task count of -1 is passed on as it is, since range checks belong to
  // ReadArguments.
  EXPECT_EQ(SchedCommand("n[1-2].x's", "a b;c", 100, -1, "/tmp/sched.Z"),
            "SLURM_TIME_FORMAT=standard srun --test-only --nodes=1 '--nodelist=n[1-2].x'\\''s' "
            "'--partition=a b;c' --ntasks=-1 --time=00:01:40 2>&1"
            " | sed 's/^srun: Job [0-9]* to start at //g'"
            " | sed 's/ using [0-9]* processors on n\\[1-2]\\.x'\\''s/ /g'"
            " > '/tmp/sched.Z'");
}

}  // namespace
}  // namespace wallprobe
