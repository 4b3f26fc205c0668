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

// One query under way: its file, the words its failures begin with, and
// how long each of its commands may take.
struct Query {
  const TempFile& file;
  const char* no_answer;
  std::int64_t timeout;
};

QueryResult Time(std::int64_t time) { return {Learned::kTime, time, {}, 0}; }
QueryResult NoAnswer(std::string message) { return {Learned::kNoAnswer, 0, std::move(message), 0}; }
QueryResult LocalFailure(std::string message) { return {Learned::kLocalFailure, 0, std::move(message), 0}; }
QueryResult Stopped(int signal) { return {Learned::kStopped, 0, {}, signal}; }

QueryResult CreateFailure() { return LocalFailure("Can't create temporary file in /tmp"); }
QueryResult ReadFailure(const TempFile& file) {
  return LocalFailure("Can't read temporary file " + file.path);
}
QueryResult TimedOut(const Query& query, const char* program) {
  return NoAnswer(query.no_answer + std::string(program) + " did not finish within " +
                  std::to_string(query.timeout) + " s");
}

// Why a command left nothing usable in the file: the file could not take
// its output (a local failure), else `cause`, else what the command printed,
// or that it could not be run.
QueryResult Unusable(const Query& query, const CommandEnd& end, const std::string& text, std::string cause) {
  if (const int error = TempFileWriteError(query.file)) {
    return LocalFailure("Can't write temporary file " + query.file.path + ": " + std::strerror(error));
  }
  if (cause.empty()) cause = FirstLine(text);
  if (cause.empty()) {
    cause = end.status == kCommandNotFound || end.status == kCommandNotRunnable
                ? "a command was not found or could not be run"
                : "no output";
  }
  return NoAnswer(query.no_answer + cause);
}

// Runs `command`, whose first program is `program` and which writes into the
// query's file, and reads the file back. Nothing when a stop signal came,
// the command did not finish in time or the file cannot be read; `result`
// then says so.
std::optional<std::string> RunAndRead(const Query& query, const std::string& command, const char* program,
                                      CommandEnd& end, QueryResult& result) {
  end = RunCommand(command, query.timeout);
  if (end.stop_signal != 0) {
    result = Stopped(end.stop_signal);
    return std::nullopt;
  }
  if (end.timed_out) {
    result = TimedOut(query, program);
    return std::nullopt;
  }
  auto text = ReadTempFile(query.file);
  if (!text) result = ReadFailure(query.file);
  return text;
}

// Converts a date-time to epoch seconds with `date`, through the file.
QueryResult ToEpoch(const Query& query, const std::string& date_time) {
  QueryResult result;
  CommandEnd end;
  const auto text = RunAndRead(query, EpochCommand(date_time, query.file.path), "date", end, result);
  if (!text) return result;
  const auto seconds = ReadNumber(*text);
  if (!seconds)
    return Unusable(query, end, {}, "date could not convert |" + date_time + "|: date printed no time");
  return Time(*seconds);
}

QueryResult AskClock(const Query& query) {
  QueryResult result;
  CommandEnd end;
  const auto text = RunAndRead(query, ClockCommand(query.file.path), "date", end, result);
  if (!text) return result;
  const std::string word = FirstWord(*text);
  if (!IsDateTime(word)) return Unusable(query, end, *text, {});
  return ToEpoch(query, word);
}

QueryResult AskScheduler(const Query& query, std::string_view node_list, std::string_view partition,
                         std::int64_t wall_time, std::int32_t task_count) {
  QueryResult result;
  CommandEnd end;
  const auto text = RunAndRead(
      query, SchedCommand(node_list, partition, wall_time, task_count, query.file.path), "srun", end, result);
  if (!text) return result;
  const SchedAnswer answer = ReadSchedAnswer(*text);
  switch (answer.kind) {
    case AnswerKind::kNotPlaced:
      return {Learned::kNotPlaced, 0, {}, 0};
    case AnswerKind::kNotJudged:
      return NoAnswer(query.no_answer + FirstLine(*text));
    case AnswerKind::kNone:
      return Unusable(query, end, *text, {});
    case AnswerKind::kStart:
      break;
  }
  result = ToEpoch(query, answer.start);
  if (result.learned == Learned::kTime && result.time < 0) result.time = 0;
  return result;
}

// Ends a query: removes its file. A stop signal that came meanwhile
// overrides what was learned, and an rm that did not finish in time
// overrides an answer.
QueryResult Finish(const Query& query, QueryResult result) {
  const CommandEnd end = RemoveTempFile(query.file, query.timeout);
  if (end.stop_signal != 0 && result.learned != Learned::kStopped) return Stopped(end.stop_signal);
  if (end.timed_out && (result.learned == Learned::kTime || result.learned == Learned::kNotPlaced)) {
    return TimedOut(query, "rm");
  }
  return result;
}

}  // namespace

QueryResult GetNowTime(std::int64_t timeout) {
  const auto file = CreateTempFile("now.");
  if (!file) return CreateFailure();
  const Query query{*file, kNoClock, timeout};
  return Finish(query, AskClock(query));
}

QueryResult GetSchedTime(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count, std::int64_t timeout) {
  const auto file = CreateTempFile("sched.");
  if (!file) return CreateFailure();
  const Query query{*file, kNoSchedulerAnswer, timeout};
  return Finish(query, AskScheduler(query, node_list, partition, wall_time, task_count));
}

}  // namespace wallprobe
