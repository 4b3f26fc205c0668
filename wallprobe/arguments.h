#pragma once
// arguments: reads the command line (options and operands) and says how to use it.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace wallprobe {

// The line printed, with status 255, after the reason why a command line
// cannot be run.
inline constexpr char kUsageLine[] =
    "Usage: wallprobe [OPTION]... NODELIST PARTITION WALLTIME NTASKS [TOLERANCE]\n";

enum class Request {
  kProbe,    // search the window
  kHelp,     // print HelpText()
  kVersion,  // print VersionText()
};

// What the command line asks for, numbers already read and clamped.
struct ProbeArguments {
  Request request = Request::kProbe;
  std::string node_list;
  std::string partition;
  std::int64_t wall_time = 0;   // seconds, the longest the search considers; at least 1
  std::int32_t task_count = 0;  // at least 1
  std::int64_t tolerance = 10;  // seconds, within 10..3600
  std::int64_t timeout = 300;   // seconds one command may take; at least 1
  bool json = false;            // the answer as one JSON object

  // The job's shape, as srun takes it.
  std::int64_t node_count = 1;  // 1..2147483647
  // The value of each option of kShapeOptions, in its order; nothing for
  // one not given, an empty value for one given that takes none.
  std::vector<std::optional<std::string>> shape;

  // The value given to the shape option `name` (ShapeIndex), "" when none
  // was.
  const std::string& Shape(std::size_t index) const;
};

// An option that shapes the job and reaches every trial as srun takes it:
// "--NAME=VALUE", or "--NAME" for one without a value. This one table is
// what the options are read by, what the help lists (after --nodes), and
// the order in which they reach srun: a new option of srun's that wallprobe
// passes on is one row here.
struct ShapeOption {
  std::string_view name;        // srun's, without the leading "--"
  std::string_view value_name;  // empty when it takes no value
  std::string_view help;
};

inline constexpr ShapeOption kShapeOptions[] = {
    {"mem", "SIZE", "memory per node, as srun takes it (4G)"},
    {"mem-per-cpu", "SIZE", "memory per CPU, as srun takes it"},
    {"cpus-per-task", "N", "CPUs for each task"},
    {"gres", "LIST", "generic resources per node (gpu:2)"},
    {"gpus", "[TYPE:]N", "GPUs for the whole job"},
    {"constraint", "LIST", "node features the job needs"},
    {"qos", "QOS", "the quality of service to ask under"},
    {"account", "ACCOUNT", "the account to charge"},
    {"reservation", "NAME", "run within this advance reservation"},
    {"exclusive", "", "whole nodes, shared with no other job"},
};

// The row of kShapeOptions named `name`; a name that is none fails to
// compile.
consteval std::size_t ShapeIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kShapeOptions); ++i) {
    if (kShapeOptions[i].name == name) return i;
  }
  throw "no such shape option";
}

// Reads [OPTION]... NODELIST PARTITION WALLTIME NTASKS [TOLERANCE] from
// argv[1..]. Options are GNU long options (--name=VALUE or --name VALUE)
// wherever they stand among the operands; "--" ends them, every word after
// it being an operand, and a word that does not begin with "--" ("-n1")
// is an operand. With --help or --version nothing else is read.
// WALLTIME, NTASKS and TOLERANCE are read as 32-bit integers from the start
// of their arguments (leading white space skipped, an optional sign and the
// leading digits taken, no digits giving 0, saturating at the 32-bit
// limits); TOLERANCE is then clamped to 10..3600; operands after it are
// ignored. Fails (kUsage) on an unknown option or a bad value (an empty
// one included), fewer than four operands, or a WALLTIME or NTASKS below 1.
bool ReadArguments(int argc, const char* const* argv, ProbeArguments* arguments, Failure* failure);

// The job-shape options that every trial passes on to srun, each one
// literal argument ("--mem=4G", "--exclusive"), in the order of
// kShapeOptions; empty without them. The node count is not among them.
std::vector<std::string> JobOptions(const ProbeArguments& arguments);

// The usage line, what the program does, and every option.
std::string HelpText();

// "wallprobe (jobtools) VERSION", line feed included.
std::string VersionText();

}  // namespace wallprobe
