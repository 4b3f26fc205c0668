/*
 * Turns the command line into a checked ProbeArguments and, in the other direction, turns the
 * stored job shape back into srun words and the option table into help text. One table, kOptions,
 * built at compile time from kShapeOptions and kOtherOptions, drives both the reading and the
 * help. ReadArguments resets its output, lets the option reader hand each option to TakeOption,
 * and then reads the operands by position. JobOptions later walks the same shape slots that
 * TakeShape filled. A refusal is reported as false with the Failure filled in.
 */
#include "arguments.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "count.h"
#include "long_options.h"
#include "printable.h"
#include "text.h"

namespace wallprobe {

namespace {

// The ids of the options that are not shape options; a shape option's id
// is its row in kShapeOptions.
enum OptionName : int {
  // Starts just past the last shape row, so one integer tells both kinds apart: with ten rows, ids
  // 0 to 9 are shape options and kNodes is 10. Adding a row shifts these ids by itself.
  kNodes = static_cast<int>(std::size(kShapeOptions)),
  kJson,
  kTimeout,
  kHelp,
  kVersion,
};

constexpr jobtools::OptionSpec kOtherOptions[] = {
    {"json", "", kJson,
     "print the answer as one JSON object on one line:\n"
     "answer, seconds, starts_now_seconds, trials,\n"
     "partition, nodelist, limit, unchecked, reason\n"
     "(errors stay plain text)"},
    {"timeout", "SECONDS", kTimeout,
     "end a command (srun, sinfo, date, rm) not finished\n"
     "after SECONDS (default 300) with its process group;\n"
     "sinfo's answer is then left to the trials, any\n"
     "other stops the run with status 2"},
    {"help", "", kHelp, "print this help and exit"},
    {"version", "", kVersion, "print the version and exit"},
};

// Every option, as read and as the help lists them: --nodes, the shape
// options, then the others.
constexpr auto kOptions = [] {
  std::array<jobtools::OptionSpec, 1 + std::size(kShapeOptions) + std::size(kOtherOptions)> table{};
  // A position in this table is not an id: nodes stands at 0 with id 10, while mem stands at 1
  // with id 0.
  table[0] = {"nodes", "N", kNodes, "N nodes (default 1); srun wants NTASKS >= N"};
  for (std::size_t i = 0; i < std::size(kShapeOptions); ++i) {
    // The id is the bare row number i, without the 1 added for the nodes entry, because TakeShape
    // uses it as an index into the shape slots.
    table[1 + i] = {kShapeOptions[i].name, kShapeOptions[i].value_name, static_cast<int>(i),
                    kShapeOptions[i].help};
  }
  for (std::size_t i = 0; i < std::size(kOtherOptions); ++i) {
    table[1 + std::size(kShapeOptions) + i] = kOtherOptions[i];
  }
  return table;
}();

// Returns false in every case, so that a caller can fill the failure and refuse in a single return
// statement.
bool UsageError(std::string message, Failure* failure) {
  *failure = {Ending::kUsage, std::move(message), 0};
  return false;
}

// An operand's number: its leading integer, within the 32-bit range.
std::int32_t ReadInt32(std::string_view text) {
  // Clamps while the number is still 64 bits wide, since narrowing first could wrap: 3000000000
  // becomes 2147483647, not a negative number.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ReadInteger(text).value,
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// A job-shape value, which srun judges: only an empty one is refused here.
bool TakeShape(const jobtools::OptionSpec& option, std::string_view value, ProbeArguments* arguments,
               Failure* failure) {
  // An option without a value name, such as --exclusive, passes with its empty value; --mem= is
  // refused.
  if (value.empty() && !option.value_name.empty()) {
    return UsageError("Option --" + std::string(option.name) + " needs a value", failure);
  }
  // Relies on ReadArguments having sized the slots, as the index is not checked here. A repeated
  // option replaces the earlier value: --mem=1G --mem=4G leaves 4G.
  arguments->shape[static_cast<std::size_t>(option.id)] = std::string(value);
  return true;
}

// Digits alone, from 1 to `max`; nothing in `number` otherwise.
bool ReadCount(std::string_view value, std::int64_t max, std::int64_t* number) {
  const std::optional<std::int64_t> count = jobtools::ReadCount(value);
  // The empty result is ruled out first, as the comparisons dereference it. On refusal the target
  // keeps what it held.
  if (!count || *count < 1 || *count > max) return false;
  *number = *count;
  return true;
}

// Takes the option's value into `arguments`.
bool TakeOption(const jobtools::OptionSpec& option, std::string_view value, ProbeArguments* arguments,
                Failure* failure) {
  // Must come before the switch, which has cases only for kNodes and above.
  if (option.id < kNodes) return TakeShape(option, value, arguments, failure);
  switch (option.id) {
    case kNodes:
      if (!ReadCount(value, std::numeric_limits<std::int32_t>::max(), &arguments->node_count)) {
        return UsageError("--nodes must be a whole number from 1 to 2147483647", failure);
      }
      return true;
    case kJson:
      arguments->json = true;
      return true;
    case kTimeout:
      if (!ReadCount(value, std::numeric_limits<std::int64_t>::max(), &arguments->timeout)) {
        return UsageError("--timeout must be a whole number of seconds, at least 1", failure);
      }
      return true;
    case kHelp:
      arguments->request = Request::kHelp;
      return true;
    case kVersion:
      arguments->request = Request::kVersion;
      return true;
  }
  // Reached only by an id without a case above, and leaves the failure unfilled, so a new
  // OptionName needs its own case.
  return false;
}

}  // namespace

// Gives a reference in every case: an index past the slots, or an option not given, yields the one
// static empty string, which outlives the call. An option given without a value reads as empty
// too, so this cannot tell --exclusive from its absence.
const std::string& ProbeArguments::Shape(std::size_t index) const {
  static const std::string none;
  return index < shape.size() && shape[index] ? *shape[index] : none;
}

bool ReadArguments(int argc, const char* const* argv, ProbeArguments* arguments, Failure* failure) {
  *arguments = {};
  // Gives each table row an empty slot before any option is read, because TakeShape writes by
  // index.
  arguments->shape.resize(std::size(kShapeOptions));
  std::vector<const char*> operands;
  int next = 1;
  const auto take = [&](const jobtools::OptionSpec& option, std::string_view value) {
    if (!TakeOption(option, value, arguments, failure)) return jobtools::Taken::kRefused;
    // The request leaves kProbe only through --help or --version, so either one stops the reading
    // at once.
    return arguments->request == Request::kProbe ? jobtools::Taken::kMore : jobtools::Taken::kEnough;
  };
  std::string error;
  switch (
      jobtools::ReadLongOptions(argc, argv, kOptions, take, jobtools::Printable, &next, &error, &operands)) {
    case jobtools::OptionsEnd::kOperands:
      break;
    case jobtools::OptionsEnd::kEnough:
      // Returns before the operand checks, so --help succeeds without any operands.
      return true;
    case jobtools::OptionsEnd::kRefused:
      // TakeOption has already stored the reason in the failure, whereas a malformed line arrives
      // as text in error and is wrapped below.
      return false;
    case jobtools::OptionsEnd::kMalformed:
      return UsageError(std::move(error), failure);
  }

  const std::size_t count = operands.size();
  // Guards the four fixed indexes below.
  if (count < 4) return UsageError("Insufficient command-line arguments", failure);
  arguments->node_list = operands[0];
  arguments->partition = operands[1];
  arguments->wall_time = ReadInt32(operands[2]);
  arguments->task_count = ReadInt32(operands[3]);
  // Without a fifth operand the default of 10 stays. Given ones are forced into range rather than
  // refused: 5 becomes 10 and 7200 becomes 3600.
  if (count > 4) arguments->tolerance = std::clamp<std::int64_t>(ReadInt32(operands[4]), 10, 3600);
  // An empty PARTITION (an unset shell variable) names no partition at all;
  // an empty NODELIST asks about any node of the partition.
  if (arguments->partition.empty()) return UsageError("PARTITION must not be empty", failure);
  // A time limit of 0 is no limit at all to the scheduler, and a negative
  // one or no task cannot be asked for: none of them has an answer.
  if (arguments->wall_time < 1) {
    // Text without digits lands here too, since it reads as 0.
    return UsageError("WALLTIME must be a whole number of seconds, at least 1", failure);
  }
  if (arguments->task_count < 1) return UsageError("NTASKS must be a whole number, at least 1", failure);
  return true;
}

// Follows the order of the table, not of the command line: --exclusive --mem=4G gives "--mem=4G",
// then "--exclusive". The double bound also lets a default-constructed ProbeArguments, which has
// no slots, give an empty list.
std::vector<std::string> JobOptions(const ProbeArguments& arguments) {
  std::vector<std::string> options;
  for (std::size_t i = 0; i < arguments.shape.size() && i < std::size(kShapeOptions); ++i) {
    // Tests whether the option was given, not whether its value is empty; otherwise --exclusive
    // would be dropped.
    if (!arguments.shape[i]) continue;
    std::string option = "--" + std::string(kShapeOptions[i].name);
    // The table, not the stored value, decides on the equals sign, so --exclusive stays bare.
    if (!kShapeOptions[i].value_name.empty()) option += "=" + *arguments.shape[i];
    options.push_back(std::move(option));
  }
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
      "or draining is UNAVAILABLE without a trial; the closed partitions of a list\n"
      "are left out of the trials; the answer never passes the partition's MaxTime.\n"
      "\n"
      "An empty NODELIST ('') asks about any node of PARTITION; a list of several\n"
      "nodes asks for all of them, and a one-node job keeps only the first that\n"
      "srun picks. For example, how long a 4-GB job with 2 GPUs may run on any\n"
      "node of partition gpu, looking a day ahead:\n"
      "  wallprobe --mem=4G --gres=gpu:2 '' gpu 86400 1\n"
      "\n"
      "Options may stand before, between or after the operands; -- ends them.\n"
      "Options:\n";
  constexpr std::size_t kHelpColumn = 24;
  // Lists the very table that ReadArguments reads by, so an option added there shows up here
  // without further work.
  text += jobtools::OptionHelpLines(kOptions, kHelpColumn);
  text +=
      "\n"
      "Exit status: 0 with an answer, 2 when the scheduler or the clock gave none,\n"
      "255 on a local failure.\n";
  return text;
}

// The version macro must expand to a string literal, because it is joined to its neighbours at
// compile time.
std::string VersionText() { return "wallprobe (jobtools) " JOBTOOLS_VERSION "\n"; }

}  // namespace wallprobe
