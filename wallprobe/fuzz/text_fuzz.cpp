// Fuzzes the text handling of wallprobe that needs no scheduler: argument
// reading, the wall-time and answer texts, reading words and numbers back,
// shell quoting and the sed literal of the node list. Every input feeds all
// of them:
//   - split at its NUL bytes, it is the argument list (after the program
//     name): ReadInt32 of every argument must equal strtoll's reading
//     clamped to 32 bits, and ReadArguments must take the arguments as
//     documented when the first does not begin with "--" (none below four,
//     none with a WALLTIME or NTASKS below 1, tolerance clamped, 10 when
//     absent), and always give either arguments or a reason;
//   - its first eight bytes, and the WALLTIME argument, are wall times in
//     seconds: FormatWallTime and FormatDuration must equal snprintf of
//     the components (truncating division, hours not reduced to days), with
//     a "-" before the text of the size when negative;
//   - the whole input is the content of a temporary file: ReadNumber must
//     equal strtoll's reading (nothing where strtoll finds no digits), and,
//     without NUL bytes, FirstWord must equal sscanf's "%s";
//   - the whole input is a node list or partition: ShellQuote must give one
//     shell word made only of single-quoted runs and \' that spells the text
//     again, and SedLiteral a basic regular expression made only of
//     ordinary characters and escapes that match themselves.
// Only once those models hold is any of it given to a real shell (so a
// quoting fault is reported, never run). For text without NUL bytes,
// `sh -c 'printf %s <quoted>'` must print the text unchanged; for text
// without a line feed either, the node-list sed command of the scheduler
// query must delete the text after "processors on " in a line of srun's
// form, and must leave alone every copy of that line with one character of
// the text changed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer_text.h"
#include "arguments.h"
#include "shell_text.h"
#include "time_text.h"

extern char** environ;

namespace {

std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && u != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view got,
                       std::string_view want) {
  std::fprintf(stderr, "%s\n  input |%s|\n  got   |%s|\n  want  |%s|\n", what, Escaped(input).c_str(),
               Escaped(got).c_str(), Escaped(want).c_str());
  std::abort();
}

// ---- Arguments

std::int32_t ReferenceInt32(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);  // saturates at the 64-bit limits
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

void CheckArguments(const std::vector<std::string>& words, std::string_view input) {
  std::vector<const char*> argv = {"wallprobe"};
  for (const std::string& word : words) {
    argv.push_back(word.c_str());
    const std::int32_t got = wallprobe::ReadInt32(word.c_str());
    const std::int32_t want = ReferenceInt32(word.c_str());
    if (got != want) Fail("ReadInt32", word, std::to_string(got), std::to_string(want));
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;
  std::string error;
  const std::optional<wallprobe::ProbeArguments> got = wallprobe::ReadArguments(argc, argv.data(), error);
  if (got.has_value() == !error.empty()) Fail("ReadArguments: an error or arguments", input, error, "");
  // Options are read as far as they go; the model below is of the operands.
  if (argc > 1 && std::string_view(argv[1]).starts_with("--")) return;
  if (argc < 5 || ReferenceInt32(argv[3]) < 1 || ReferenceInt32(argv[4]) < 1) {
    if (got) Fail("ReadArguments took arguments that cannot be asked", input, "arguments", "nothing");
    return;
  }
  if (!got) Fail("ReadArguments refused arguments that can be asked", input, error, "arguments");
  std::int64_t tolerance = argc > 5 ? ReferenceInt32(argv[5]) : 10;
  tolerance = tolerance < 10 ? 10 : tolerance > 3600 ? 3600 : tolerance;
  const bool same = got->node_list == argv[1] && got->partition == argv[2] &&
                    got->wall_time == ReferenceInt32(argv[3]) && got->task_count == ReferenceInt32(argv[4]) &&
                    got->tolerance == tolerance;
  if (!same) {
    Fail("ReadArguments", input,
         got->node_list + "|" + got->partition + "|" + std::to_string(got->wall_time) + "|" +
             std::to_string(got->task_count) + "|" + std::to_string(got->tolerance),
         std::string(argv[1]) + "|" + argv[2] + "|" + std::to_string(ReferenceInt32(argv[3])) + "|" +
             std::to_string(ReferenceInt32(argv[4])) + "|" + std::to_string(tolerance));
  }
}

// ---- Wall-time texts

std::string Printed(const char* format, const char* sign, unsigned long long a, unsigned long long b,
                    unsigned long long c, unsigned long long d = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, sign, a, b, c, d);
  return text;
}

void CheckTimes(std::int64_t seconds) {
  const char* sign = seconds < 0 ? "-" : "";
  // The size of the value, the most negative one included.
  const unsigned long long t = seconds < 0 ? 0ULL - static_cast<unsigned long long>(seconds)
                                           : static_cast<unsigned long long>(seconds);

  const unsigned long long hours = t / 3600;
  const unsigned long long minutes = (t - 3600 * hours) / 60;
  const std::string wall =
      Printed("%s%02llu:%02llu:%02llu", sign, hours, minutes, t - 3600 * hours - 60 * minutes);
  const std::string got_wall = wallprobe::FormatWallTime(seconds);
  if (got_wall != wall) Fail("FormatWallTime", std::to_string(seconds), got_wall, wall);

  const unsigned long long days = t / 86400;
  const unsigned long long day_hours = (t - 86400 * days) / 3600;
  const unsigned long long day_minutes = (t - 86400 * days - 3600 * day_hours) / 60;
  const std::string answer = Printed("%s%02llu:%02llu:%02llu:%02llu", sign, days, day_hours, day_minutes,
                                     t - 86400 * days - 3600 * day_hours - 60 * day_minutes);
  const std::string got_answer = wallprobe::FormatDuration(seconds);
  if (got_answer != answer) Fail("FormatDuration", std::to_string(seconds), got_answer, answer);
}

// ---- Reading a temporary file back

void CheckReadBack(std::string_view input) {
  const std::string text(input);  // strtoll and sscanf stop at a NUL, as ReadNumber does at any non-digit
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  const std::optional<std::int64_t> want =
      end == text.c_str() ? std::nullopt : std::optional<std::int64_t>(number);
  const std::optional<std::int64_t> got = wallprobe::ReadNumber(input);
  if (got != want) {
    Fail("ReadNumber", input, got ? std::to_string(*got) : "nothing",
         want ? std::to_string(*want) : "nothing");
  }

  if (input.find('\0') != std::string_view::npos) return;
  std::vector<char> word(text.size() + 1);
  const std::string want_word = std::sscanf(text.c_str(), "%s", word.data()) == 1 ? word.data() : "";
  const std::string got_word = wallprobe::FirstWord(input);
  if (got_word != want_word) Fail("FirstWord", input, got_word, want_word);
}

// ---- Shell quoting and sed literals, as models

// What the shell makes of a word built only of single-quoted runs and \'
// (the only forms the quoting may use); nothing when the word has any
// other form.
std::optional<std::string> ReadQuotedWord(std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::string text;
  std::size_t i = 0;
  while (i < word.size()) {
    if (word[i] == '\'') {
      const std::size_t close = word.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      text.append(word.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (word.substr(i, 2) == "\\'") {
      text += '\'';
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

// What a basic regular expression made only of ordinary characters and the
// escapes \\ \. \[ \* \^ \$ \/ \n matches; nothing when it holds anything
// else (an operator, a raw line feed or the bare delimiter).
std::optional<std::string> ReadSedLiteral(std::string_view pattern) {
  static constexpr std::string_view kSpecial = "\\.[*^$/";
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (++i == pattern.size()) return std::nullopt;
      const char escaped = pattern[i];
      if (escaped == 'n') {
        text += '\n';
      } else if (kSpecial.find(escaped) != std::string_view::npos) {
        text += escaped;
      } else {
        return std::nullopt;
      }
    } else if (c == '\n' || kSpecial.find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      text += c;
    }
  }
  return text;
}

// ---- The real shell

// Standard output of `sh -c command` with `input` on its standard input
// (an in-memory file, so no size can block the pipe); its standard error
// goes to ours.
std::string RunShell(const std::string& command, std::string_view input = {}) {
  const int in = memfd_create("input", MFD_CLOEXEC);
  if (in < 0 || write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      lseek(in, 0, SEEK_SET) != 0) {
    std::abort();
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start /bin/sh: %s\n", std::strerror(spawned));
    std::abort();
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

void CheckQuoting(std::string_view text) {
  const std::string quoted = wallprobe::ShellQuote(text);
  const std::optional<std::string> unquoted = ReadQuotedWord(quoted);
  if (!unquoted || *unquoted != text) Fail("ShellQuote", text, quoted, "a quoted word of the text");

  const std::string pattern = wallprobe::SedLiteral(text);
  const std::optional<std::string> matched = ReadSedLiteral(pattern);
  if (!matched || *matched != text) Fail("SedLiteral", text, pattern, "an escaped literal of the text");

  if (text.find('\0') != std::string_view::npos) return;  // no argument can hold it
  const std::string printed = RunShell("printf %s " + quoted);
  if (printed != text) Fail("sh -c 'printf %s <quoted>'", text, printed, text);

  if (text.find('\n') != std::string_view::npos) return;  // sed reads line by line
  // The line of srun's form, then one copy per position with that
  // character of the text changed.
  const std::string head = "srun: Job 7 to start at 2024-03-04T09:15:02 using 4 processors on ";
  const std::string tail = " tail";
  std::string lines = head + std::string(text) + tail + "\n";
  std::string want = "srun: Job 7 to start at 2024-03-04T09:15:02  tail\n";
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed(text);
    changed[i] = changed[i] == 'x' ? 'y' : 'x';
    lines += head + changed + tail + "\n";
    want += head + changed + tail + "\n";
  }
  const std::string command =
      "sed " + wallprobe::ShellQuote("s/ using [0-9]* processors on " + pattern + "/ /g");
  const std::string edited = RunShell(command, lines);
  if (edited != want) Fail("sed with the node-list literal", text, edited, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> words;
  for (std::size_t begin = 0; words.size() < 7;) {
    const std::size_t end = std::min(input.find('\0', begin), input.size());
    words.emplace_back(input.substr(begin, end - begin));
    if (end == input.size()) break;
    begin = end + 1;
  }
  CheckArguments(words, input);

  std::int64_t seconds = 0;
  std::memcpy(&seconds, data, size < sizeof seconds ? size : sizeof seconds);
  CheckTimes(seconds);
  if (words.size() > 2) CheckTimes(wallprobe::ReadInt32(words[2].c_str()));

  CheckReadBack(input);
  CheckQuoting(input);
  return 0;
}
