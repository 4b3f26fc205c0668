#include "arguments.h"

#include <string_view>

namespace effreport {
namespace {

enum class OptionName { kFormat, kJobs, kSummary, kHelp, kVersion };

struct Option {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // what its value is called; empty when it takes none
  OptionName id;
  std::string_view help;
};

constexpr Option kOptions[] = {
    {"format", "FORMAT", OptionName::kFormat,
     "table (the default), csv, tsv or json (one object\n"
     "per line)"},
    {"jobs", "", OptionName::kJobs, "one row per job instead of one per step"},
    {"summary", "", OptionName::kSummary,
     "after the rows, a summary per user, per array\njob and over all jobs"},
    {"help", "", OptionName::kHelp, "print this help and exit"},
    {"version", "", OptionName::kVersion, "print the version and exit"},
};

constexpr struct {
  std::string_view name;
  Format format;
} kFormats[] = {
    {"table", Format::kTable}, {"csv", Format::kCsv}, {"tsv", Format::kTsv}, {"json", Format::kJson}};

const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

bool Fail(std::string message, std::string* error) {
  *error = std::move(message);
  return false;
}

bool TakeOption(const Option& option, std::string_view value, ReportArguments* arguments,
                std::string* error) {
  switch (option.id) {
    case OptionName::kFormat:
      for (const auto& format : kFormats) {
        if (format.name == value) {
          arguments->options.format = format.format;
          return true;
        }
      }
      return Fail("Unknown format |" + std::string(value) + "| (table, csv, tsv or json)", error);
    case OptionName::kJobs:
      arguments->options.jobs = true;
      return true;
    case OptionName::kSummary:
      arguments->options.summary = true;
      return true;
    case OptionName::kHelp:
      arguments->request = Request::kHelp;
      return true;
    case OptionName::kVersion:
      arguments->request = Request::kVersion;
      return true;
  }
  return false;
}

}  // namespace

bool ReadArguments(int argc, const char* const* argv, ReportArguments* arguments, std::string* error) {
  *arguments = {};
  int next = 1;
  while (next < argc) {
    const std::string_view word = argv[next];
    if (!word.starts_with("--")) break;
    ++next;
    if (word == "--") break;
    const auto equals = word.find('=');
    const std::string_view name = word.substr(2, equals == std::string_view::npos ? equals : equals - 2);
    const Option* option = FindOption(name);
    if (option == nullptr) return Fail("Unknown option --" + std::string(name), error);
    std::string_view value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos)
        return Fail("Option --" + std::string(name) + " takes no value", error);
    } else if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (next < argc) {
      value = argv[next++];
    } else {
      return Fail("Option --" + std::string(name) + " needs a value", error);
    }
    if (!TakeOption(*option, value, arguments, error)) return false;
    if (arguments->request != Request::kReport) return true;
  }
  if (next >= argc) return Fail("Insufficient command-line arguments", error);
  arguments->input = argv[next];
  if (next + 1 < argc) arguments->output = argv[next + 1];
  return true;
}

std::string HelpText() {
  std::string text = kUsageLine;
  text +=
      "Prints the job efficiency report of a SLURM accounting listing INPUT (\"-\":\n"
      "standard input): per step, or per job, its wall time, CPU time, CPUs used\n"
      "and CPU efficiency, memory requested, peak memory and memory efficiency;\n"
      "on standard output and, when OUTPUT is given, in that file too.\n"
      "\n"
      "Options:\n";
  constexpr std::size_t kHelpColumn = 20;
  for (const Option& option : kOptions) {
    std::string head = "  --" + std::string(option.name);
    if (!option.value.empty()) head += "=" + std::string(option.value);
    head.resize(kHelpColumn, ' ');
    std::string_view help = option.help;
    while (!help.empty()) {
      const auto end = help.find('\n');
      text += head;
      text += help.substr(0, end);
      text += '\n';
      help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
      head.assign(kHelpColumn, ' ');
    }
  }
  text +=
      "\n"
      "The listing it reads best (State, Timelimit and JobName give more columns):\n"
      "  sacct --parsable2 "
      "--format=JobID,JobName,User,NCPUS,Start,Elapsed,Timelimit,State,ReqMem,MaxRSS,TotalCPU,"
      "TRESUsageInTot\n"
      "\n"
      "Exit status: 0 after the whole report, 255 on any error.\n";
  return text;
}

std::string VersionText() { return "effreport (jobtools) " JOBTOOLS_VERSION "\n"; }

}  // namespace effreport
