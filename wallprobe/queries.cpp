#include "queries.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "answer_text.h"
#include "command_lines.h"
#include "run_command.h"
#include "temp_file.h"

namespace wallprobe {

namespace {

constexpr char kNoSchedulerAnswer[] = "wallprobe: no answer from the scheduler: ";
constexpr char kNoClock[] = "wallprobe: no time from the clock: ";

// The shell's status for a command it could not find or run.
constexpr int kCommandNotFound = 127;
constexpr int kCommandNotRunnable = 126;

QueryResult Time(std::int64_t time) { return {Learned::kTime, time, {}, 0}; }
QueryResult NoAnswer(std::string message) { return {Learned::kNoAnswer, 0, std::move(message), 0}; }
QueryResult LocalFailure(std::string message) { return {Learned::kLocalFailure, 0, std::move(message), 0}; }
QueryResult Stopped(int signal) { return {Learned::kStopped, 0, {}, signal}; }

QueryResult CreateFailure() { return LocalFailure("Can't create temporary file in /tmp"); }
QueryResult ReadFailure(const TempFile& file) {
  return LocalFailure("Can't read temporary file " + file.path);
}

// Why a command left nothing usable in the file: the file could not take
// its output (a local failure), else `message` + what it printed, or that
// it could not be run.
QueryResult Unusable(const TempFile& file, const CommandEnd& end, const std::string& text,
                     const std::string& message) {
  if (const int error = TempFileWriteError(file)) {
    return LocalFailure("Can't write temporary file " + file.path + ": " + std::strerror(error));
  }
  std::string cause = FirstLine(text);
  if (cause.empty()) {
    cause = end.status == kCommandNotFound || end.status == kCommandNotRunnable
                ? "a command was not found or could not be run"
                : "no output";
  }
  return NoAnswer(message + cause);
}

// Runs `command`, which writes into the file, and reads the file back.
// Nothing when a stop signal came or the file cannot be read; `result`
// then says so.
std::optional<std::string> RunAndRead(const std::string& command, const TempFile& file, CommandEnd& end,
                                      QueryResult& result) {
  end = RunCommand(command);
  if (end.stop_signal != 0) {
    result = Stopped(end.stop_signal);
    return std::nullopt;
  }
  auto text = ReadTempFile(file);
  if (!text) result = ReadFailure(file);
  return text;
}

// Converts a date-time to epoch seconds with `date`, through the file.
QueryResult ToEpoch(const std::string& date_time, const TempFile& file, const std::string& message) {
  QueryResult result;
  CommandEnd end;
  const auto text = RunAndRead(EpochCommand(date_time, file.path), file, end, result);
  if (!text) return result;
  const auto seconds = ReadNumber(*text);
  if (!seconds) return Unusable(file, end, {}, message + "date could not convert " + date_time);
  return Time(*seconds);
}

QueryResult AskClock(const TempFile& file) {
  QueryResult result;
  CommandEnd end;
  const auto text = RunAndRead(ClockCommand(file.path), file, end, result);
  if (!text) return result;
  const std::string word = FirstWord(*text);
  if (!IsDateTime(word)) return Unusable(file, end, *text, kNoClock);
  return ToEpoch(word, file, kNoClock);
}

QueryResult AskScheduler(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count, const TempFile& file) {
  QueryResult result;
  CommandEnd end;
  const auto text =
      RunAndRead(SchedCommand(node_list, partition, wall_time, task_count, file.path), file, end, result);
  if (!text) return result;
  const SchedAnswer answer = ReadSchedAnswer(*text);
  switch (answer.kind) {
    case AnswerKind::kNotPlaced:
      return {Learned::kNotPlaced, 0, {}, 0};
    case AnswerKind::kNotJudged:
      return NoAnswer(kNoSchedulerAnswer + FirstLine(*text));
    case AnswerKind::kNone:
      return Unusable(file, end, *text, kNoSchedulerAnswer);
    case AnswerKind::kStart:
      break;
  }
  result = ToEpoch(answer.start, file, kNoSchedulerAnswer);
  if (result.learned == Learned::kTime && result.time < 0) result.time = 0;
  return result;
}

// Ends a query: removes its file, and a stop signal that came meanwhile
// overrides what was learned.
QueryResult Finish(const TempFile& file, QueryResult result) {
  const int stop_signal = RemoveTempFile(file);
  if (stop_signal != 0 && result.learned != Learned::kStopped) return Stopped(stop_signal);
  return result;
}

}  // namespace

QueryResult GetNowTime() {
  const auto file = CreateTempFile("now.");
  if (!file) return CreateFailure();
  return Finish(*file, AskClock(*file));
}

QueryResult GetSchedTime(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count) {
  const auto file = CreateTempFile("sched.");
  if (!file) return CreateFailure();
  return Finish(*file, AskScheduler(node_list, partition, wall_time, task_count, *file));
}

}  // namespace wallprobe
