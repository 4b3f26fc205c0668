#include "arguments.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "count.h"
#include "long_options.h"
#include "printable.h"

namespace effreport {
namespace {

enum OptionName : int {
  kJob,
  kUser,
  kAllUsers,
  kSince,
  kUntil,
  kState,
  kPartition,
  kAccount,
  kCluster,
  kTimeout,
  kFormat,
  kJobs,
  kSummary,
  kSort,
  kTop,
  kHelp,
  kVersion
};

// The query options first, as the help shows them.
constexpr jobtools::OptionSpec kOptions[] = {
    {"job", "ID[,ID...]", kJob,
     "these jobs: 123 a job or a whole array, 123_4 one\n"
     "array task, 123+1 one component of a job"},
    {"user", "NAME[,NAME...]", kUser, "these users' jobs (default: your own)"},
    {"all-users", "", kAllUsers, "every user's jobs"},
    {"since", "TIME", kSince,
     "jobs that ran after TIME, as sacct takes it\n"
     "(2026-12-01, 2026-12-01T08:00, now-2days);\n"
     "default: now-7days, or any time with --job"},
    {"until", "TIME", kUntil, "jobs that ran before TIME (default: now)"},
    {"state", "STATE[,...]", kState, "jobs in these states (COMPLETED, FAILED, ...)"},
    {"partition", "NAME[,...]", kPartition, "jobs of these partitions"},
    {"account", "NAME[,...]", kAccount, "jobs of these accounts"},
    {"cluster", "NAME", kCluster, "the jobs of cluster NAME"},
    {"timeout", "SECONDS", kTimeout,
     "end sacct not finished after SECONDS (default\n"
     "300) with its process group, status 2"},
    {"format", "FORMAT", kFormat,
     "table (the default), csv, tsv or json (one object\n"
     "per line)"},
    {"jobs", "", kJobs, "one row per job instead of one per step"},
    {"summary", "", kSummary, "after the rows, a summary per user, per array\njob and over all jobs"},
    {"sort", "FIELD", kSort,
     "rows and each kind of summary by FIELD, largest\n"
     "first: a figure's JSON key (unused_cpu_hours,\n"
     "gpu_hours, cpu_eff, ...)"},
    {"top", "N", kTop, "the first N rows and N summaries of each kind"},
    {"help", "", kHelp, "print this help and exit"},
    {"version", "", kVersion, "print the version and exit"},
};

constexpr struct {
  std::string_view name;
  Format format;
} kFormats[] = {
    {"table", Format::kTable}, {"csv", Format::kCsv}, {"tsv", Format::kTsv}, {"json", Format::kJson}};

bool Fail(std::string message, std::string* error) {
  *error = std::move(message);
  return false;
}

// Adds a comma-separated list to `list`, refusing an empty item.
bool TakeList(const jobtools::OptionSpec& option, std::string_view value, std::string* list,
              std::string* error) {
  if (value.empty()) return Fail("Option --" + std::string(option.name) + " needs a value", error);
  if (value.front() == ',' || value.back() == ',' || value.find(",,") != std::string_view::npos) {
    return Fail(
        "Option --" + std::string(option.name) + " has an empty item in |" + jobtools::Printable(value) + "|",
        error);
  }
  if (!list->empty()) *list += ',';
  *list += value;
  return true;
}

bool TakeText(const jobtools::OptionSpec& option, std::string_view value, std::string* text,
              std::string* error) {
  if (value.empty()) return Fail("Option --" + std::string(option.name) + " needs a value", error);
  *text = value;
  return true;
}

bool TakeTimeout(std::string_view value, std::int64_t* timeout, std::string* error) {
  const std::optional<std::int64_t> seconds = jobtools::ReadCount(value);
  if (!seconds || *seconds < 1) return Fail("--timeout must be a whole number of seconds, at least 1", error);
  *timeout = *seconds;
  return true;
}

bool TakeQueryOption(const jobtools::OptionSpec& option, std::string_view value, Query* query,
                     std::string* error) {
  query->asked = true;
  switch (option.id) {
    case kJob:
      return TakeList(option, value, &query->jobs, error);
    case kUser:
      return TakeList(option, value, &query->users, error);
    case kAllUsers:
      query->all_users = true;
      return true;
    case kSince:
      return TakeText(option, value, &query->since, error);
    case kUntil:
      return TakeText(option, value, &query->until, error);
    case kState:
      return TakeList(option, value, &query->states, error);
    case kPartition:
      return TakeList(option, value, &query->partitions, error);
    case kAccount:
      return TakeList(option, value, &query->accounts, error);
    case kCluster:
      return TakeText(option, value, &query->cluster, error);
    case kTimeout:
      return TakeTimeout(value, &query->timeout, error);
    default:
      return false;
  }
}

bool TakeOption(const jobtools::OptionSpec& option, std::string_view value, ReportArguments* arguments,
                std::string* error) {
  switch (option.id) {
    case kJob:
    case kUser:
    case kAllUsers:
    case kSince:
    case kUntil:
    case kState:
    case kPartition:
    case kAccount:
    case kCluster:
    case kTimeout:
      return TakeQueryOption(option, value, &arguments->query, error);
    case kFormat:
      for (const auto& format : kFormats) {
        if (format.name == value) {
          arguments->options.format = format.format;
          return true;
        }
      }
      return Fail("Unknown format |" + jobtools::Printable(value) + "| (table, csv, tsv or json)", error);
    case kJobs:
      arguments->options.jobs = true;
      return true;
    case kSummary:
      arguments->options.summary = true;
      return true;
    case kSort:
      if (!IsSortKey(value)) {
        return Fail("Unknown sort field |" + jobtools::Printable(value) +
                        "| (the JSON key of a figure of the rows or the summaries)",
                    error);
      }
      arguments->options.sort = value;
      return true;
    case kTop: {
      const std::optional<std::int64_t> top = jobtools::ReadCount(value);
      if (!top || *top < 1) return Fail("--top must be a whole number, at least 1", error);
      arguments->options.top = static_cast<std::size_t>(*top);
      return true;
    }
    case kHelp:
      arguments->request = Request::kHelp;
      return true;
    case kVersion:
      arguments->request = Request::kVersion;
      return true;
  }
  return false;
}

}  // namespace

bool ReadArguments(int argc, const char* const* argv, ReportArguments* arguments, std::string* error) {
  *arguments = {};
  int next = 1;
  const auto take = [&](const jobtools::OptionSpec& option, std::string_view value) {
    if (!TakeOption(option, value, arguments, error)) return jobtools::Taken::kRefused;
    return arguments->request == Request::kReport ? jobtools::Taken::kMore : jobtools::Taken::kEnough;
  };
  std::vector<const char*> operands;
  switch (
      jobtools::ReadLongOptions(argc, argv, kOptions, take, jobtools::Printable, &next, error, &operands)) {
    case jobtools::OptionsEnd::kOperands:
      break;
    case jobtools::OptionsEnd::kEnough:
      return true;
    case jobtools::OptionsEnd::kRefused:
    case jobtools::OptionsEnd::kMalformed:
      return false;
  }
  if (arguments->query.asked) {
    if (!operands.empty()) {
      return Fail("A query option asks sacct for the jobs: no INPUT |" + jobtools::Printable(operands[0]) +
                      "| with it",
                  error);
    }
    if (arguments->query.all_users && !arguments->query.users.empty()) {
      return Fail("Options --user and --all-users exclude each other", error);
    }
    return true;
  }
  if (operands.empty()) return Fail("Insufficient command-line arguments", error);
  arguments->input = operands[0];
  // OUTPUT "-" is standard output, which has the report anyway.
  if (operands.size() > 1 && std::strcmp(operands[1], "-") != 0) arguments->output = operands[1];
  return true;
}

std::string HelpText() {
  std::string text = kQueryUsageLine;
  text += "   or: effreport [OPTION]... INPUT [OUTPUT]\n";
  text +=
      "Prints the job efficiency report of SLURM jobs: per step, or per job, its\n"
      "wall time, CPU time, CPUs used and CPU efficiency, memory requested, peak\n"
      "memory and memory efficiency. With query options effreport asks sacct for\n"
      "the jobs itself (without --job and --since, those of the last 7 days; the\n"
      "window is said on standard error); else it reads an accounting listing\n"
      "INPUT (\"-\": standard input). The report goes to standard output and, when\n"
      "OUTPUT is given (\"-\": standard output alone), to that file too. Options\n"
      "may stand anywhere before \"--\".\n"
      "\n"
      "  effreport --job=123          job 123 (all of an array)\n"
      "  effreport --since=2026-12-01 your jobs since December 1st\n"
      "  effreport --all-users --jobs --summary   everyone's last 7 days, per job\n"
      "\n"
      "Options:\n";
  constexpr std::size_t kHelpColumn = 26;
  text += jobtools::OptionHelpLines(kOptions, kHelpColumn);
  text +=
      "\n"
      "The listing the query asks for, to save or give as INPUT, the jobs of all\n"
      "users of the last seven days:\n"
      "  sacct --allusers --starttime=now-7days --noconvert --parsable2 \\\n"
      "    --format=JobID,User,NCPUS,Start,Elapsed,Timelimit,State,ReqMem,AllocTRES,MaxRSS,TotalCPU,"
      "TRESUsageInTot,TRESUsageInMax,JobName \\\n"
      "    | effreport -\n"
      "\n"
      "Exit status: 0 after the whole report, 2 when sacct could not be run, did\n"
      "not finish within --timeout or failed, 255 on any other error.\n";
  return text;
}

std::string VersionText() { return "effreport (jobtools) " JOBTOOLS_VERSION "\n"; }

}  // namespace effreport
