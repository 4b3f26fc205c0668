// wallprobe NODELIST PARTITION WALLTIME NTASKS [TOLERANCE]
//
// Prints how long a one-node job may run if it is to start now: "INFINITE",
// "UNAVAILABLE", or the wall time as DD:HH:MM:SS.

#include <cstdint>
#include <cstdio>

#include "arguments.h"
#include "queries.h"
#include "window_search.h"

int main(int argc, char** argv) {
  const auto arguments = wallprobe::ReadArguments(argc, argv);
  if (!arguments) {
    std::fputs(wallprobe::kUsageText, stdout);
    return 255;
  }

  const wallprobe::QueryResult now = wallprobe::GetNowTime();
  if (!now.ok) {
    std::printf("%s\n", now.failure.c_str());
    return 255;
  }

  const wallprobe::SearchOutcome outcome = wallprobe::SearchWindow(
      now.time, arguments->wall_time, arguments->tolerance,
      [&](std::int64_t wall_time, std::int64_t fallback) {
        return wallprobe::GetSchedTime(arguments->node_list, arguments->partition, wall_time,
                                       arguments->task_count, fallback);
      });
  std::fputs(wallprobe::AnswerLine(outcome).c_str(), stdout);
  return outcome.verdict == wallprobe::Verdict::kQueryFailed ? 255 : 0;
}
