// wallprobe [OPTION]... NODELIST PARTITION WALLTIME NTASKS [TOLERANCE]
//
// Prints how long a one-node job may run if it is to start now: "INFINITE",
// "UNAVAILABLE", or the wall time as DD:HH:MM:SS. Exit status 0 with an
// answer, 2 when the scheduler or the clock gave none, 255 on a local
// failure (when standard output itself fails, said on standard error); a
// stop signal ends the run by that signal.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "arguments.h"
#include "command_lines.h"
#include "queries.h"
#include "run_command.h"
#include "window_search.h"

namespace {

constexpr int kNoAnswerStatus = 2;
constexpr int kLocalFailureStatus = 255;

// Ends the program by a stop signal, as if it had reached the program while
// nothing held it back, so that callers see a stopped run and not an answer.
[[noreturn]] void StopBy(int signal) {
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::_Exit(128 + signal);
}

// Says on standard error why standard output took nothing; 255.
int OutputFailed(int error) {
  std::fprintf(stderr, "Can't write standard output: %s\n", std::strerror(error));
  return kLocalFailureStatus;
}

// Prints the line, unless a stop signal came first; `status`, or 255 when
// the line could not be written.
int Finish(const std::string& line, int status) {
  if (const int signal = wallprobe::PendingStopSignal()) StopBy(signal);
  if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0) return OutputFailed(errno);
  return status;
}

int StatusOf(const wallprobe::QueryResult& failure) {
  if (failure.learned == wallprobe::Learned::kStopped) StopBy(failure.stop_signal);
  return failure.learned == wallprobe::Learned::kNoAnswer ? kNoAnswerStatus : kLocalFailureStatus;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the answer that has gone, or a file size limit, fails the
  // write that meets it (EPIPE, EFBIG) instead of ending the run unreported,
  // perhaps with a temporary file left behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  wallprobe::HoldStopSignals();
  // Without a standard output no answer can reach anyone: ask nothing.
  if (fcntl(STDOUT_FILENO, F_GETFD) < 0) return OutputFailed(errno);

  std::string error;
  const auto arguments = wallprobe::ReadArguments(argc, argv, error);
  if (!arguments) return Finish(error + "\n" + wallprobe::kUsageLine, kLocalFailureStatus);
  if (arguments->request == wallprobe::Request::kHelp) return Finish(wallprobe::HelpText(), 0);
  if (arguments->request == wallprobe::Request::kVersion) return Finish(wallprobe::VersionText(), 0);

  // The first trial's command line is the longest of the search.
  if (wallprobe::SchedCommand(arguments->node_list, arguments->partition, arguments->wall_time,
                              arguments->task_count, "/tmp/sched.XXXXXX")
          .size() > wallprobe::kMaxCommandLine) {
    return Finish("NODELIST and PARTITION too long for one command line\n", kLocalFailureStatus);
  }

  const auto started = std::chrono::steady_clock::now();
  const wallprobe::QueryResult now = wallprobe::GetNowTime(arguments->timeout);
  if (now.learned != wallprobe::Learned::kTime) return Finish(now.message + "\n", StatusOf(now));

  const wallprobe::SearchOutcome outcome = wallprobe::SearchWindow(
      now.time, arguments->wall_time, arguments->tolerance,
      [&](std::int64_t wall_time) {
        return wallprobe::GetSchedTime(arguments->node_list, arguments->partition, wall_time,
                                       arguments->task_count, arguments->timeout);
      },
      [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
      });
  const int status = outcome.verdict == wallprobe::Verdict::kQueryFailed ? StatusOf(outcome.failure) : 0;
  return Finish(wallprobe::AnswerLine(outcome), status);
}
