#include "arguments.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "text.h"

namespace wallprobe {

namespace {

enum class OptionName {
  kNodes,
  kMem,
  kMemPerCpu,
  kCpusPerTask,
  kGres,
  kGpus,
  kConstraint,
  kQos,
  kAccount,
  kReservation,
  kExclusive,
  kJson,
  kTimeout,
  kHelp,
  kVersion,
};

struct Option {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // what its value is called; empty when it takes none
  OptionName id;
  std::string_view help;
};

constexpr Option kOptions[] = {
    {"nodes", "N", OptionName::kNodes, "N nodes (default 1); srun wants NTASKS >= N"},
    {"mem", "SIZE", OptionName::kMem, "memory per node, as srun takes it (4G)"},
    {"mem-per-cpu", "SIZE", OptionName::kMemPerCpu, "memory per CPU, as srun takes it"},
    {"cpus-per-task", "N", OptionName::kCpusPerTask, "CPUs for each task"},
    {"gres", "LIST", OptionName::kGres, "generic resources per node (gpu:2)"},
    {"gpus", "[TYPE:]N", OptionName::kGpus, "GPUs for the whole job"},
    {"constraint", "LIST", OptionName::kConstraint, "node features the job needs"},
    {"qos", "QOS", OptionName::kQos, "the quality of service to ask under"},
    {"account", "ACCOUNT", OptionName::kAccount, "the account to charge"},
    {"reservation", "NAME", OptionName::kReservation, "run within this advance reservation"},
    {"exclusive", "", OptionName::kExclusive, "whole nodes, shared with no other job"},
    {"json", "", OptionName::kJson,
     "print the answer as one JSON object on one line:\n"
     "answer, seconds, starts_now_seconds, trials,\n"
     "partition, nodelist (errors stay plain text)"},
    {"timeout", "SECONDS", OptionName::kTimeout,
     "end a command (srun, sinfo, date, rm) not finished\n"
     "after SECONDS (default 300) with its process group;\n"
     "sinfo's answer is then left to the trials, any\n"
     "other stops the run with status 2"},
    {"help", "", OptionName::kHelp, "print this help and exit"},
    {"version", "", OptionName::kVersion, "print the version and exit"},
};

const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

bool UsageError(std::string message, Failure* failure) {
  *failure = {Ending::kUsage, std::move(message), 0};
  return false;
}

// An operand's number: its leading integer, within the 32-bit range.
std::int32_t ReadInt32(std::string_view text) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ReadInteger(text).value,
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// A job-shape value, which srun judges: only an empty one is refused here.
bool TakeShape(const Option& option, std::string_view value, std::string* field, Failure* failure) {
  if (value.empty()) return UsageError("Option --" + std::string(option.name) + " needs a value", failure);
  *field = value;
  return true;
}

// Digits alone, from 1 to `max`; nothing in `number` otherwise.
bool ReadCount(std::string_view value, std::int64_t max, std::int64_t* number) {
  const Integer read = ReadInteger(value);
  if (value.empty() || value[0] < '0' || value[0] > '9' || read.end != value.size() || read.value < 1 ||
      read.value > max) {
    return false;
  }
  *number = read.value;
  return true;
}

// Takes the option's value into `arguments`.
bool TakeOption(const Option& option, std::string_view value, ProbeArguments* arguments, Failure* failure) {
  switch (option.id) {
    case OptionName::kNodes:
      if (!ReadCount(value, std::numeric_limits<std::int32_t>::max(), &arguments->node_count)) {
        return UsageError("--nodes must be a whole number from 1 to 2147483647", failure);
      }
      return true;
    case OptionName::kMem:
      return TakeShape(option, value, &arguments->mem, failure);
    case OptionName::kMemPerCpu:
      return TakeShape(option, value, &arguments->mem_per_cpu, failure);
    case OptionName::kCpusPerTask:
      return TakeShape(option, value, &arguments->cpus_per_task, failure);
    case OptionName::kGres:
      return TakeShape(option, value, &arguments->gres, failure);
    case OptionName::kGpus:
      return TakeShape(option, value, &arguments->gpus, failure);
    case OptionName::kConstraint:
      return TakeShape(option, value, &arguments->constraint, failure);
    case OptionName::kQos:
      return TakeShape(option, value, &arguments->qos, failure);
    case OptionName::kAccount:
      return TakeShape(option, value, &arguments->account, failure);
    case OptionName::kReservation:
      return TakeShape(option, value, &arguments->reservation, failure);
    case OptionName::kExclusive:
      arguments->exclusive = true;
      return true;
    case OptionName::kJson:
      arguments->json = true;
      return true;
    case OptionName::kTimeout:
      if (!ReadCount(value, std::numeric_limits<std::int64_t>::max(), &arguments->timeout)) {
        return UsageError("--timeout must be a whole number of seconds, at least 1", failure);
      }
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

bool ReadArguments(int argc, const char* const* argv, ProbeArguments* arguments, Failure* failure) {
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
    if (option == nullptr) return UsageError("Unknown option --" + Printable(name), failure);
    std::string_view value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos) {
        return UsageError("Option --" + std::string(name) + " takes no value", failure);
      }
    } else if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (next < argc) {
      value = argv[next++];
    } else {
      return UsageError("Option --" + std::string(name) + " needs a value", failure);
    }
    if (!TakeOption(*option, value, arguments, failure)) return false;
    if (arguments->request != Request::kProbe) return true;
  }

  const char* const* operands = argv + next;
  const int count = argc - next;
  if (count < 4) return UsageError("Insufficient command-line arguments", failure);
  arguments->node_list = operands[0];
  arguments->partition = operands[1];
  arguments->wall_time = ReadInt32(operands[2]);
  arguments->task_count = ReadInt32(operands[3]);
  if (count > 4) arguments->tolerance = std::clamp<std::int64_t>(ReadInt32(operands[4]), 10, 3600);
  // A time limit of 0 is no limit at all to the scheduler, and a negative
  // one or no task cannot be asked for: none of them has an answer.
  if (arguments->wall_time < 1) {
    return UsageError("WALLTIME must be a whole number of seconds, at least 1", failure);
  }
  if (arguments->task_count < 1) return UsageError("NTASKS must be a whole number, at least 1", failure);
  return true;
}

std::vector<std::string> JobOptions(const ProbeArguments& arguments) {
  std::vector<std::string> options;
  const auto add = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) options.push_back(std::string(name) + value);
  };
  add("--mem=", arguments.mem);
  add("--mem-per-cpu=", arguments.mem_per_cpu);
  add("--cpus-per-task=", arguments.cpus_per_task);
  add("--gres=", arguments.gres);
  add("--gpus=", arguments.gpus);
  add("--constraint=", arguments.constraint);
  add("--qos=", arguments.qos);
  add("--account=", arguments.account);
  add("--reservation=", arguments.reservation);
  if (arguments.exclusive) options.emplace_back("--exclusive");
  return options;
}

std::string HelpText() {
  std::string text = kUsageLine;
  text +=
      "Prints how long a job of NTASKS tasks on NODELIST in PARTITION may run if it\n"
      "is to start now, asking the scheduler with srun --test-only: INFINITE,\n"
      "UNAVAILABLE, or the wall time as DD:HH:MM:SS, found by bisection to within\n"
      "TOLERANCE seconds (10 to 3600, default 10) up to WALLTIME seconds. The job\n"
      "has one node and nothing else unless the options below shape it; each value\n"
      "reaches srun as it is given. A partition that sinfo lists as down, inactive\n"
      "or draining is UNAVAILABLE without a trial.\n"
      "\n"
      "Options:\n";
  constexpr std::size_t kHelpColumn = 24;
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
      "Exit status: 0 with an answer, 2 when the scheduler or the clock gave none,\n"
      "255 on a local failure.\n";
  return text;
}

std::string VersionText() { return "wallprobe (jobtools) " JOBTOOLS_VERSION "\n"; }

}  // namespace wallprobe
