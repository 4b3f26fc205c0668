#include "arguments.h"

#include <limits>
#include <string_view>

#include "answer_text.h"

namespace wallprobe {

namespace {

enum class OptionName { kTimeout, kHelp, kVersion };

struct Option {
  std::string_view name;   // without the leading "--"
  std::string_view value;  // what its value is called; empty when it takes none
  OptionName id;
  std::string_view help;
};

constexpr Option kOptions[] = {
    {"timeout", "SECONDS", OptionName::kTimeout,
     "end a command (srun, date, rm) not finished after\n"
     "SECONDS (default 300) with its process group, and\n"
     "stop with status 2"},
    {"help", "", OptionName::kHelp, "print this help and exit"},
    {"version", "", OptionName::kVersion, "print the version and exit"},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const Option* FindOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// A whole number of at least 1: digits only, nothing around them.
std::optional<std::int64_t> ReadCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::int64_t value = ReadInt32(std::string(text).c_str());
  if (value < 1) return std::nullopt;
  return value;
}

// Takes the option's value into `arguments`; false, with `error` set, when
// it is not one the option can take.
bool TakeOption(const Option& option, std::string_view value, ProbeArguments& arguments, std::string& error) {
  switch (option.id) {
    case OptionName::kTimeout:
      if (const auto seconds = ReadCount(value)) {
        arguments.timeout = *seconds;
        return true;
      }
      error = "--timeout must be a whole number of seconds, at least 1";
      return false;
    case OptionName::kHelp:
      arguments.request = Request::kHelp;
      return true;
    case OptionName::kVersion:
      arguments.request = Request::kVersion;
      return true;
  }
  return false;
}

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
  ProbeArguments arguments;
  int next = 1;
  while (next < argc) {
    const std::string_view word = argv[next];
    if (!word.starts_with("--")) break;
    ++next;
    if (word == "--") break;
    const auto equals = word.find('=');
    const std::string_view name = word.substr(2, equals == std::string_view::npos ? equals : equals - 2);
    const Option* option = FindOption(name);
    if (option == nullptr) {
      error = "Unknown option --" + Printable(name);
      return std::nullopt;
    }
    std::string_view value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos) {
        error = "Option --" + std::string(name) + " takes no value";
        return std::nullopt;
      }
    } else if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (next < argc) {
      value = argv[next++];
    } else {
      error = "Option --" + std::string(name) + " needs a value";
      return std::nullopt;
    }
    if (!TakeOption(*option, value, arguments, error)) return std::nullopt;
    if (arguments.request != Request::kProbe) return arguments;
  }

  const char* const* operands = argv + next;
  if (argc - next < 4) {
    error = "Insufficient command-line arguments";
    return std::nullopt;
  }
  arguments.node_list = operands[0];
  arguments.partition = operands[1];
  arguments.wall_time = ReadInt32(operands[2]);
  arguments.task_count = ReadInt32(operands[3]);
  if (argc - next > 4) arguments.tolerance = ClampTolerance(ReadInt32(operands[4]));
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

std::string HelpText() {
  std::string text = kUsageLine;
  text +=
      "Prints how long a one-node job of NTASKS tasks on NODELIST in PARTITION may\n"
      "run if it is to start now, asking the scheduler with srun --test-only:\n"
      "INFINITE, UNAVAILABLE, or the wall time as DD:HH:MM:SS, found by bisection\n"
      "to within TOLERANCE seconds (10 to 3600, default 10) up to WALLTIME seconds.\n"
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
