#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wallprobe {

inline constexpr std::int64_t kDefaultTolerance = 10;
inline constexpr std::int64_t kMinTolerance = 10;
inline constexpr std::int64_t kMaxTolerance = 3600;
inline constexpr std::int64_t kDefaultTimeout = 300;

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
  std::int64_t wall_time = 0;  // seconds, the longest the search considers
  std::int32_t task_count = 0;
  std::int64_t tolerance = kDefaultTolerance;  // seconds, within 10..3600
  std::int64_t timeout = kDefaultTimeout;      // seconds one command may take
};

// Reads a decimal integer from the start of `text`: leading white space is
// skipped, then an optional sign and the leading digits are taken; no digits
// gives 0. A value beyond the 32-bit range saturates at the nearest limit.
std::int32_t ReadInt32(const char* text);

// Brings a tolerance into 10..3600 seconds.
std::int64_t ClampTolerance(std::int64_t tolerance);

// Reads [OPTION]... NODELIST PARTITION WALLTIME NTASKS [TOLERANCE] from
// argv[1..]. Options are GNU long options (--name=VALUE or --name VALUE)
// before NODELIST; "--" ends them, and so does the first argument that does
// not begin with "--". Arguments after TOLERANCE are ignored. With --help or
// --version nothing else is read. Nothing, and the reason in `error` (one
// line, no line feed), for an unknown option or a bad value, fewer than four
// arguments, or a WALLTIME or NTASKS that reads as less than 1.
std::optional<ProbeArguments> ReadArguments(int argc, const char* const* argv, std::string& error);

// The usage line, what the program does, and every option.
std::string HelpText();

// "wallprobe (jobtools) VERSION", line feed included.
std::string VersionText();

}  // namespace wallprobe
