#pragma once
// arguments: reads the command line (options and operands) and says how to use it.

#include <cstdint>
#include <string>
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

  // The job's shape, as srun takes it; an empty value is not asked for.
  std::int64_t node_count = 1;  // 1..2147483647
  std::string mem;
  std::string mem_per_cpu;
  std::string cpus_per_task;
  std::string gres;
  std::string gpus;
  std::string constraint;
  std::string qos;
  std::string account;
  std::string reservation;
  bool exclusive = false;
};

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
// literal argument ("--mem=4G", "--exclusive"), in a fixed order; empty
// without them. The node count is not among them.
std::vector<std::string> JobOptions(const ProbeArguments& arguments);

// The usage line, what the program does, and every option.
std::string HelpText();

// "wallprobe (jobtools) VERSION", line feed included.
std::string VersionText();

}  // namespace wallprobe
