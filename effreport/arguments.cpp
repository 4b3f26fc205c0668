#include "arguments.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "long_options.h"
#include "printable.h"

namespace effreport {
namespace {

enum OptionName : int { kFormat, kJobs, kSummary, kHelp, kVersion };

constexpr jobtools::OptionSpec kOptions[] = {
    {"format", "FORMAT", kFormat,
     "table (the default), csv, tsv or json (one object\n"
     "per line)"},
    {"jobs", "", kJobs, "one row per job instead of one per step"},
    {"summary", "", kSummary, "after the rows, a summary per user, per array\njob and over all jobs"},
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

bool TakeOption(const jobtools::OptionSpec& option, std::string_view value, ReportArguments* arguments,
                std::string* error) {
  switch (option.id) {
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
  if (operands.empty()) return Fail("Insufficient command-line arguments", error);
  arguments->input = operands[0];
  // OUTPUT "-" is standard output, which has the report anyway.
  if (operands.size() > 1 && std::strcmp(operands[1], "-") != 0) arguments->output = operands[1];
  return true;
}

std::string HelpText() {
  std::string text = kUsageLine;
  text +=
      "Prints the job efficiency report of a SLURM accounting listing INPUT (\"-\":\n"
      "standard input): per step, or per job, its wall time, CPU time, CPUs used\n"
      "and CPU efficiency, memory requested, peak memory and memory efficiency;\n"
      "on standard output and, when OUTPUT is given (\"-\": standard output alone),\n"
      "in that file too. Options may stand anywhere before \"--\".\n"
      "\n"
      "Options:\n";
  constexpr std::size_t kHelpColumn = 20;
  text += jobtools::OptionHelpLines(kOptions, kHelpColumn);
  text +=
      "\n"
      "The listing to give it, the jobs of the last seven days:\n"
      "  sacct --allusers --starttime=now-7days --noconvert --parsable2 \\\n"
      "    --format=JobID,User,NCPUS,Start,Elapsed,Timelimit,State,ReqMem,AllocTRES,MaxRSS,TotalCPU,"
      "TRESUsageInTot,JobName \\\n"
      "    | effreport -\n"
      "\n"
      "Exit status: 0 after the whole report, 255 on any error.\n";
  return text;
}

std::string VersionText() { return "effreport (jobtools) " JOBTOOLS_VERSION "\n"; }

}  // namespace effreport
