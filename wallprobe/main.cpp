// wallprobe [OPTION]... NODELIST PARTITION WALLTIME NTASKS [TOLERANCE]
//
// Prints how long a job may run if it is to start now: "INFINITE",
// "UNAVAILABLE", or the wall time as DD:HH:MM:SS (with --json, that answer
// and what the search learned as one JSON object). Exit status 0 with an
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
#include <map>
#include <optional>
#include <string>

#include "arguments.h"
#include "command_line.h"
#include "failure.h"
#include "program_run.h"
#include "scheduler.h"
#include "search.h"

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

// Prints the text, unless a stop signal came first; `status`, or 255 when
// it could not be written.
int Print(const std::string& text, int status) {
  if (const int signal = jobtools::PendingStopSignal()) StopBy(signal);
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) return OutputFailed(errno);
  return status;
}

// Says on standard error which limits could not be read, so that an
// answer that may pass one is never given in silence.
void NoteUnread(const wallprobe::Limits& limits) {
  std::string text = "wallprobe: not checked:";
  for (std::size_t i = 0; i < limits.unread.size(); ++i) text += (i == 0 ? " " : "; ") + limits.unread[i];
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Ends the run as its failure says.
int End(const wallprobe::Failure& failure) {
  switch (failure.ending) {
    case wallprobe::Ending::kUsage:
      return Print(failure.message + "\n" + wallprobe::kUsageLine, kLocalFailureStatus);
    case wallprobe::Ending::kLocalFailure:
      break;
    case wallprobe::Ending::kNoAnswer:
      return Print(failure.message + "\n", kNoAnswerStatus);
    case wallprobe::Ending::kStopped:
      StopBy(failure.signal);
  }
  return Print(failure.message + "\n", kLocalFailureStatus);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the answer that has gone, or a file size limit, fails the
  // write that meets it (EPIPE, EFBIG) instead of ending the run unreported,
  // perhaps with a temporary file left behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  jobtools::HoldStopSignals();
  // Without a standard output no answer can reach anyone: ask nothing.
  if (fcntl(STDOUT_FILENO, F_GETFD) < 0) return OutputFailed(errno);

  wallprobe::ProbeArguments arguments;
  wallprobe::Failure failure;
  if (!wallprobe::ReadArguments(argc, argv, &arguments, &failure)) return End(failure);
  if (arguments.request == wallprobe::Request::kHelp) return Print(wallprobe::HelpText(), 0);
  if (arguments.request == wallprobe::Request::kVersion) return Print(wallprobe::VersionText(), 0);

  const wallprobe::TrialJob job{arguments.node_list, arguments.partition, arguments.task_count,
                                arguments.node_count, wallprobe::JobOptions(arguments)};
  // The first trial's command line is the longest of the search.
  if (!wallprobe::SchedCommandFits(job, arguments.wall_time)) {
    return End({wallprobe::Ending::kLocalFailure,
                job.options.empty()
                    ? "NODELIST and PARTITION too long for one command line"
                    : "NODELIST, PARTITION and the job's options too long for one command line",
                0});
  }

  const auto started = std::chrono::steady_clock::now();
  std::int64_t now = 0;
  if (!wallprobe::GetNowTime(arguments.timeout, &now, &failure)) return End(failure);

  // A partition that takes no new jobs has no window, whatever a test-only
  // job is told; a list is asked about its open partitions alone. Where
  // the partition's MaxTime is not seen by srun (EnforcePartLimits=NO), no
  // longer job ever starts: the search goes no further.
  wallprobe::PartitionInfo partition;
  if (!wallprobe::GetPartitionInfo(arguments.partition, arguments.timeout, &partition, &failure)) {
    return End(failure);
  }
  wallprobe::TrialJob trial_job = job;
  trial_job.partition = partition.open_partitions;
  std::int64_t max_wall_time = arguments.wall_time;
  wallprobe::Limits limits;
  if (!partition.unread.empty()) limits.unread.push_back("partition MaxTime (" + partition.unread + ")");
  if (partition.max_time && *partition.max_time < max_wall_time) {
    max_wall_time = *partition.max_time;
    limits.capped_by = "partition MaxTime";
  }
  // Nor does a job longer than its QOS's or association's MaxWall, or
  // larger than one of their resource limits, which srun does not refuse
  // unless the QOS says DenyOnLimit.
  wallprobe::AccountLimits account;
  const wallprobe::JobSize size = wallprobe::SizeOf(
      {arguments.task_count, arguments.node_count, arguments.Shape(wallprobe::ShapeIndex("cpus-per-task")),
       arguments.Shape(wallprobe::ShapeIndex("mem")), arguments.Shape(wallprobe::ShapeIndex("mem-per-cpu")),
       arguments.Shape(wallprobe::ShapeIndex("gres")), arguments.Shape(wallprobe::ShapeIndex("gpus"))});
  if (!wallprobe::GetAccountLimits(arguments.Shape(wallprobe::ShapeIndex("account")),
                                   arguments.Shape(wallprobe::ShapeIndex("qos")), trial_job.partition, size,
                                   arguments.timeout, &account, &failure)) {
    return End(failure);
  }
  if (!account.unread.empty()) limits.unread.push_back("QOS and association limits (" + account.unread + ")");
  if (!account.accounts_unread.empty())
    limits.unread.push_back("GrpTRES of the accounts (" + account.accounts_unread + ")");
  if (account.max_wall && *account.max_wall < max_wall_time) {
    max_wall_time = *account.max_wall;
    limits.capped_by = account.capped_by;
  }
  const bool over_limit = !partition.closed && !account.refused_by.empty();
  if (over_limit) limits.capped_by = account.refused_by;
  wallprobe::Answer answer{wallprobe::Verdict::kUnavailable, 0, 0, 0};
  // What the scheduler said of each wall time tried.
  std::map<std::int64_t, std::string> said_of;
  const bool answered =
      partition.closed || over_limit || max_wall_time < 1 ||
      wallprobe::SearchWindow(
          now, max_wall_time, arguments.tolerance,
          [&](std::int64_t wall_time, std::optional<std::int64_t>* start, wallprobe::Failure* query_failure) {
            std::string said;
            if (!wallprobe::GetSchedTime(trial_job, wall_time, arguments.timeout, start, &said,
                                         query_failure)) {
              return false;
            }
            said_of[wall_time] = said;
            return true;
          },
          [&] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                    started)
                .count();
          },
          &answer, &failure);
  if (!answered) return End(failure);
  // The full wall time of a search that a limit cut short is that limit.
  if (answer.verdict == wallprobe::Verdict::kInfinite && max_wall_time < arguments.wall_time) {
    answer.verdict = wallprobe::Verdict::kWallTime;
  }
  // Why no longer job starts now: what the scheduler said of the shortest
  // trial that did not start now, the first longer than every one that did.
  std::string reason;
  if (partition.closed) {
    reason = "partition closed (sinfo: down, drain or inactive)";
  } else if (over_limit) {
    reason = "the job exceeds " + account.refused_by + " (sacctmgr)";
  } else if (const auto later = said_of.upper_bound(answer.starts_now);
             answer.verdict != wallprobe::Verdict::kInfinite && later != said_of.end()) {
    reason = later->second;
  }
  if (!limits.unread.empty()) NoteUnread(limits);
  return Print(arguments.json
                   ? wallprobe::AnswerJson(answer, limits, reason, arguments.partition, arguments.node_list)
                   : wallprobe::AnswerLine(answer),
               0);
}
