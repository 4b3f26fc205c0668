#include "queries.h"

#include <optional>
#include <string>

#include "command_lines.h"
#include "read_back.h"
#include "run_command.h"
#include "temp_file.h"

namespace wallprobe {

namespace {

QueryResult CreateFailure(std::string_view temp_dir) {
  return {false, 0, "Can't create temporary file in " + std::string(temp_dir), 0};
}

QueryResult ReadFailure(const std::string& path) {
  return {false, 0, "Can't read temporary file " + path, 0};
}

QueryResult Interrupted(int signal) { return {false, 0, {}, signal}; }

// Converts a date-time word to epoch seconds with `date`, through the file.
// 0 when `date` prints no number; nothing when the file cannot be read or
// `date` was interrupted (`interrupt` then holds the signal).
std::optional<std::int64_t> WordToEpoch(const std::string& word, const TempFile& file, int& interrupt) {
  interrupt = RunCommand(EpochCommand(word, file.path));
  if (interrupt != 0) return std::nullopt;
  const auto text = ReadTempFile(file);
  if (!text) return std::nullopt;
  return ReadNumber(*text).value_or(0);
}

// The time a word read back stands for: 0 for no word at all (`date` would
// take an empty date as midnight), else what `date` makes of it.
std::optional<std::int64_t> TimeOfAnswer(const std::optional<std::string>& text, const TempFile& file,
                                         int& interrupt) {
  if (!text) return std::nullopt;
  const std::string word = FirstWord(*text);
  if (word.empty()) return 0;
  return WordToEpoch(word, file, interrupt);
}

}  // namespace

QueryResult GetNowTime(std::string_view temp_dir) {
  const auto file = CreateTempFile(temp_dir, "now.");
  if (!file) return CreateFailure(temp_dir);

  int interrupt = RunCommand(ClockCommand(file->path));
  std::optional<std::int64_t> now;
  if (interrupt == 0) now = TimeOfAnswer(ReadTempFile(*file), *file, interrupt);
  RemoveTempFile(*file);

  if (interrupt != 0) return Interrupted(interrupt);
  if (!now) return ReadFailure(file->path);
  return {true, *now, {}, 0};
}

QueryResult GetSchedTime(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count, std::int64_t fallback, std::string_view temp_dir) {
  const auto file = CreateTempFile(temp_dir, "sched.");
  if (!file) return CreateFailure(temp_dir);

  int interrupt = RunCommand(SchedCommand(node_list, partition, wall_time, task_count, file->path));
  std::optional<std::int64_t> start;
  if (interrupt == 0) {
    const auto text = ReadTempFile(*file);
    if (text && FirstWord(*text).find("allocation") != std::string::npos) {
      start = fallback;
    } else {
      start = TimeOfAnswer(text, *file, interrupt);
    }
  }
  RemoveTempFile(*file);

  if (interrupt != 0) return Interrupted(interrupt);
  if (!start) return ReadFailure(file->path);
  return {true, *start < 0 ? 0 : *start, {}, 0};
}

}  // namespace wallprobe
