#include "arguments.h"

#include <limits>

namespace wallprobe {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::int32_t ReadInt32(const char* text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();

  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // The magnitude stops growing once it is past every 32-bit value, so any
  // number of digits is read without overflow.
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (magnitude <= -kMin) magnitude = magnitude * 10 + (*p - '0');
  }
  if (negative) return static_cast<std::int32_t>(-magnitude < kMin ? kMin : -magnitude);
  return static_cast<std::int32_t>(magnitude > kMax ? kMax : magnitude);
}

std::int64_t ClampTolerance(std::int64_t tolerance) {
  if (tolerance < kMinTolerance) return kMinTolerance;
  if (tolerance > kMaxTolerance) return kMaxTolerance;
  return tolerance;
}

std::optional<ProbeArguments> ReadArguments(int argc, const char* const* argv, std::string& error) {
  if (argc < 5) {
    error = "Insufficient command-line arguments";
    return std::nullopt;
  }
  ProbeArguments arguments;
  arguments.node_list = argv[1];
  arguments.partition = argv[2];
  arguments.wall_time = ReadInt32(argv[3]);
  arguments.task_count = ReadInt32(argv[4]);
  if (argc > 5) arguments.tolerance = ClampTolerance(ReadInt32(argv[5]));
  // A time limit of 0 is no limit at all to the scheduler, and a negative
  // one or no task cannot be asked for: none of them has an answer.
  if (arguments.wall_time < 1) {
    error = "WALLTIME must be a whole number of seconds, at least 1";
    return std::nullopt;
  }
  if (arguments.task_count < 1) {
    error = "NTASKS must be a whole number, at least 1";
    return std::nullopt;
  }
  return arguments;
}

}  // namespace wallprobe
