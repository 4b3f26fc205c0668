// Fuzzes the text handling of wallprobe that needs no scheduler: argument
// reading, the answer line, reading words and integers back, shell quoting
// and the sed literal of the node list. Every input feeds all of them:
//   - split at its NUL bytes, it is the argument list (after the program
//     name): ReadArguments must give either arguments or a reason, and,
//     when no argument begins with "--", take the operands as
//     documented: each number strtoll's reading clamped to 32 bits, none
//     below four operands, none with an empty PARTITION or a WALLTIME or
//     NTASKS below 1, the
//     tolerance clamped to 10..3600, 10 when absent;
//   - its first eight bytes, and its WALLTIME argument, are wall times in
//     seconds (their size): AnswerLine must equal snprintf of the days,
//     hours, minutes and seconds (truncating division);
//   - the whole input is the content of a temporary file: ReadInteger must
//     equal strtoll's reading (no digits where strtoll finds none, the digits
//     ending where strtoll stops), and, without NUL bytes, FirstWord must
//     equal sscanf's "%s";
//   - the whole input is a partition or node list for the JSON answer:
//     AppendJsonString must escape '"', '\\' and the control characters, keep
//     every shortest-form UTF-8 sequence of a Unicode scalar value (decoded
//     bit by bit here) and write each other byte as \ufffd;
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

#include "arguments.h"
#include "command_line.h"
#include "json_string.h"
#include "search.h"
#include "text.h"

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
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;
  wallprobe::ProbeArguments got;
  wallprobe::Failure failure;
  const bool read = wallprobe::ReadArguments(argc, argv.data(), &got, &failure);
  if (!read && failure.message.empty()) Fail("ReadArguments refused without a reason", input, "", "");
  // Options are read wherever they stand; the model below is of operands
  // alone.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--")) return;
  }
  if (argc < 5 || argv[2][0] == '\0' || ReferenceInt32(argv[3]) < 1 || ReferenceInt32(argv[4]) < 1) {
    if (read) Fail("ReadArguments took arguments that cannot be asked", input, "arguments", "nothing");
    return;
  }
  if (!read) Fail("ReadArguments refused arguments that can be asked", input, failure.message, "arguments");
  std::int64_t tolerance = argc > 5 ? ReferenceInt32(argv[5]) : 10;
  tolerance = tolerance < 10 ? 10 : tolerance > 3600 ? 3600 : tolerance;
  const bool same = got.node_list == argv[1] && got.partition == argv[2] &&
                    got.wall_time == ReferenceInt32(argv[3]) && got.task_count == ReferenceInt32(argv[4]) &&
                    got.tolerance == tolerance;
  if (!same) {
    Fail("ReadArguments", input,
         got.node_list + "|" + got.partition + "|" + std::to_string(got.wall_time) + "|" +
             std::to_string(got.task_count) + "|" + std::to_string(got.tolerance),
         std::string(argv[1]) + "|" + argv[2] + "|" + std::to_string(ReferenceInt32(argv[3])) + "|" +
             std::to_string(ReferenceInt32(argv[4])) + "|" + std::to_string(tolerance));
  }
}

// ---- The answer line

void CheckAnswerLine(std::int64_t seconds) {
  const long long t = seconds < 0 ? -(seconds + 1) : seconds;  // a size, never negative
  const long long days = t / 86400;
  const long long hours = (t - 86400 * days) / 3600;
  const long long minutes = (t - 86400 * days - 3600 * hours) / 60;
  char want[64];
  std::snprintf(want, sizeof want, "%02lld:%02lld:%02lld:%02lld\n", days, hours, minutes,
                t - 86400 * days - 3600 * hours - 60 * minutes);
  const std::string got = wallprobe::AnswerLine({wallprobe::Verdict::kWallTime, t, 0, 0});
  if (got != want) Fail("AnswerLine", std::to_string(t), got, want);
}

// ---- Reading a temporary file back

void CheckReadBack(std::string_view input) {
  const std::string text(input);  // strtoll and sscanf stop at a NUL, as ReadInteger does at any non-digit
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  const bool has_digits = end != text.c_str();
  const wallprobe::Integer got = wallprobe::ReadInteger(input);
  const std::size_t want_end = has_digits ? static_cast<std::size_t>(end - text.c_str()) : 0;
  if (got.has_digits != has_digits || got.value != (has_digits ? number : 0) || got.end != want_end) {
    Fail("ReadInteger", input,
         std::to_string(got.has_digits) + " " + std::to_string(got.value) + " " + std::to_string(got.end),
         std::to_string(has_digits) + " " + std::to_string(has_digits ? number : 0) + " " +
             std::to_string(want_end));
  }

  if (input.find('\0') != std::string_view::npos) return;
  std::vector<char> word(text.size() + 1);
  const std::string want_word = std::sscanf(text.c_str(), "%s", word.data()) == 1 ? word.data() : "";
  const std::string got_word = wallprobe::FirstWord(input);
  if (got_word != want_word) Fail("FirstWord", input, got_word, want_word);
}

// ---- JSON strings, as a model

// The length of the UTF-8 sequence at the start of `text`, found by decoding
// its code point: 0 unless it is the shortest form of a Unicode scalar value.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t length = byte(0) >= 0xf8   ? 0
                             : byte(0) >= 0xf0 ? 4
                             : byte(0) >= 0xe0 ? 3
                             : byte(0) >= 0xc0 ? 2
                                               : 0;
  if (length == 0 || text.size() < length) return 0;
  std::uint32_t code = byte(0) & (0x7fU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3fU);
  }
  static constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

void CheckJsonString(std::string_view text) {
  std::string want = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte >= 0x80 ? Utf8Length(text.substr(i)) : 1;
    char escaped[8];
    if (byte == '"' || byte == '\\') {
      want += '\\';
      want += text[i];
    } else if (byte == '\n' || byte == '\t' || byte == '\r') {
      want += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : "\\r";
    } else if (byte < 0x20) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      want += escaped;
    } else if (length == 0) {
      want += "\\ufffd";
    } else {
      want += text.substr(i, length);
    }
    i += length == 0 ? 1 : length;
  }
  want += '"';
  std::string got;
  jobtools::AppendJsonString(text, &got);
  if (got != want) Fail("AppendJsonString", text, got, want);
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
  CheckAnswerLine(seconds);
  if (words.size() > 2) CheckAnswerLine(ReferenceInt32(words[2].c_str()));

  CheckReadBack(input);
  CheckJsonString(input);
  CheckQuoting(input);
  return 0;
}
