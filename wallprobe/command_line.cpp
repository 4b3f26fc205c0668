#include "command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wallprobe {

namespace {

// The descriptors a command line needs beyond those it is given: the shell
// keeps the ones it redirects at 10 and above, and each pipe takes two.
constexpr int kShellSavedDescriptor = 10;
constexpr int kSpareDescriptors = 4;

// 0 when a command can have the descriptors it needs, else why not: the
// shell would fail at its first redirection and leave nothing to read.
int SpareDescriptorsError() {
  int held[kSpareDescriptors];
  int count = 0;
  int error = 0;
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return errno;
  for (; count < kSpareDescriptors; ++count) {
    held[count] = fcntl(null, F_DUPFD_CLOEXEC, kShellSavedDescriptor);
    if (held[count] < 0) {
      // EINVAL: the limit itself lies at or below the shell's descriptors.
      error = errno == EINVAL ? EMFILE : errno;
      break;
    }
  }
  for (int i = 0; i < count; ++i) close(held[i]);
  close(null);
  return error;
}

std::string Concat(std::string_view a, std::string_view b) {
  std::string joined(a);
  joined += b;
  return joined;
}

// A wall time in seconds (not negative) as srun takes it, HH:MM:SS, the
// hours not reduced to days (25:00:00, 100:00:00) and as many hour digits
// as needed.
std::string FormatWallTime(std::int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

// ---- Quoting

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string SedLiteral(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    switch (c) {
      case '\\':
      case '.':
      case '[':
      case '*':
      case '^':
      case '$':
      case '/':
        pattern += '\\';
        pattern += c;
        break;
      case '\n':
        pattern += "\\n";
        break;
      default:
        pattern += c;
    }
  }
  return pattern;
}

// ---- The command lines

std::string ClockCommand(std::string_view temp_path) {
  return "TZ=UTC0 date '+%FT%H:%M:%S' > " + ShellQuote(temp_path);
}

std::string EpochCommand(std::string_view word, std::string_view temp_path) {
  return "TZ=UTC0 date " + ShellQuote(Concat("--date=", word)) + " +%s > " + ShellQuote(temp_path);
}

std::string SchedCommand(const TrialJob& job, std::int64_t wall_time, std::string_view temp_path) {
  std::string command =
      "TZ=UTC0 SLURM_TIME_FORMAT=standard srun --test-only --nodes=" + std::to_string(job.node_count) + ' ' +
      ShellQuote(Concat("--nodelist=", job.node_list)) + ' ' +
      ShellQuote(Concat("--partition=", job.partition)) + " --ntasks=" + std::to_string(job.task_count);
  for (const std::string& option : job.options) {
    command += ' ';
    command += ShellQuote(option);
  }
  return command + " --time=" + FormatWallTime(wall_time) + " 2>&1" + " | sed " +
         ShellQuote("s/^srun: Job [0-9]* to start at //g") +
         // The deleted text is replaced by a blank, not by nothing: srun writes
         // "on nodes NODES", so an empty node list, or one that is a prefix of
         // that text, would otherwise glue the start time to the rest.
         " | sed " + ShellQuote("s/ using [0-9]* processors on " + SedLiteral(job.node_list) + "/ /g") +
         " > " + ShellQuote(temp_path);
}

std::string StateCommand(std::string_view partition, std::string_view temp_path) {
  return "sinfo --noheader " + ShellQuote(Concat("--partition=", partition)) + " '--format=%R %a %l' > " +
         ShellQuote(temp_path) + " 2>/dev/null";
}

std::string LimitsCommand(std::string_view user, std::string_view temp_path) {
  return "sacctmgr --noheader --parsable2 show user " + ShellQuote(user) +
         " withassoc format=" + std::string(kAssociationFields) + " > " + ShellQuote(temp_path) +
         " 2>/dev/null && sacctmgr --noheader --parsable2 show qos format=" + std::string(kQosFields) +
         " >> " + ShellQuote(temp_path) + " 2>/dev/null";
}

std::string RemoveCommand(std::string_view temp_path) { return "rm -f " + ShellQuote(temp_path); }

std::vector<std::string> AccountsArgv() {
  return {"sacctmgr", "--noheader", "--parsable2", "show",
          "assoc",    "where",      "user=",       "format=" + std::string(kAccountFields)};
}

bool SchedCommandFits(const TrialJob& job, std::int64_t wall_time) {
  return SchedCommand(job, wall_time, "/tmp/sched.XXXXXX").size() <= kMaxCommandLine;
}

// ---- Running

jobtools::ProgramEnd RunCommandLine(const std::string& command, std::int64_t timeout,
                                    const std::vector<std::string>& environment) {
  if (const int error = SpareDescriptorsError(); error != 0) {
    jobtools::ProgramEnd end;
    end.error = error;
    return end;
  }
  return jobtools::RunProgram({{"/bin/sh", "-c", command}, environment, timeout});
}

}  // namespace wallprobe
