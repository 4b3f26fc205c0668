// wallprobe NODELIST PARTITION WALLTIME NTASKS [TOLERANCE]
//
// Prints how long a one-node job may run if it is to start now: "INFINITE",
// "UNAVAILABLE", or the wall time as DD:HH:MM:SS.

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "arguments.h"
#include "queries.h"
#include "window_search.h"

namespace {

// Ends the program by the interrupt that stopped one of its commands, as if
// it had reached the program itself, so that callers see an interrupted run
// and not an answer.
[[noreturn]] void StopBy(int signal) {
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = wallprobe::ReadArguments(argc, argv);
  if (!arguments) {
    std::fputs(wallprobe::kUsageText, stdout);
    return 255;
  }

  const wallprobe::QueryResult now = wallprobe::GetNowTime();
  if (now.interrupt != 0) StopBy(now.interrupt);
  if (!now.ok) {
    std::printf("%s\n", now.failure.c_str());
    return 255;
  }

  const wallprobe::SearchOutcome outcome =
      wallprobe::SearchWindow(now.time, arguments->wall_time, arguments->tolerance,
                              [&](std::int64_t wall_time, std::int64_t fallback) {
                                return wallprobe::GetSchedTime(arguments->node_list, arguments->partition,
                                                               wall_time, arguments->task_count, fallback);
                              });
  if (outcome.interrupt != 0) StopBy(outcome.interrupt);
  std::fputs(wallprobe::AnswerLine(outcome).c_str(), stdout);
  return outcome.verdict == wallprobe::Verdict::kQueryFailed ? 255 : 0;
}
