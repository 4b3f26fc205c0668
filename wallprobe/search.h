#pragma once
// search: bisects for the longest wall time that starts now, and words the answer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

namespace wallprobe {

// Asks when a trial of `wall_time` seconds would start: its epoch second in
// `start`, or nothing there when the scheduler cannot place it at all. The
// search asks only through this, and reads no clock but `ElapsedSeconds`.
using SchedQuery =
    std::function<bool(std::int64_t wall_time, std::optional<std::int64_t>* start, Failure* failure)>;

// Whole seconds elapsed since the search began, on a clock that only goes
// forward.
using ElapsedSeconds = std::function<std::int64_t()>;

enum class Verdict {
  kInfinite,     // the full wall time starts now
  kUnavailable,  // not even one second starts now
  kWallTime,     // the search ended on `wall_time`
};

struct Answer {
  Verdict verdict = Verdict::kWallTime;
  std::int64_t wall_time = 0;   // the last wall time tried, in seconds
  std::int64_t starts_now = 0;  // the longest wall time tried that started now; 0 when none did
  std::int64_t trials = 0;      // how many times the scheduler was asked
};

// Finds, to within `tolerance` seconds, the longest wall time up to
// `max_wall_time` whose trial starts now: no more than `tolerance` seconds
// after the moment the trial's answer came (`now`, the time the search
// began, plus the seconds elapsed since), so that the time an answer takes
// cannot change it. A trial the scheduler cannot place does
// not start now. Tries the maximum, then one second, then bisects between
// them; the answer is the last wall time tried once the bounds are no more
// than `tolerance` apart. Fails at the first query that fails.
bool SearchWindow(std::int64_t now, std::int64_t max_wall_time, std::int64_t tolerance,
                  const SchedQuery& query, const ElapsedSeconds& elapsed, Answer* answer, Failure* failure);

// What bounded the search besides WALLTIME, and what could not be read.
struct Limits {
  std::string capped_by;            // the limit the search stopped at ("partition MaxTime"); empty for none
  std::vector<std::string> unread;  // the limits that could not be read, each with why
};

// The line printed for an answer, line feed included: "INFINITE",
// "UNAVAILABLE", or the wall time as DD:HH:MM:SS, with as many day digits as
// needed.
std::string AnswerLine(const Answer& answer);

// The answer as one JSON object on one line, line feed included:
//   {"answer": "<AnswerLine without its line feed>", "seconds": S,
//    "starts_now_seconds": N, "trials": T, "partition": "P", "nodelist": "L",
//    "limit": C, "unchecked": U, "reason": R}
// S is the answer in seconds (the wall time searched up to for INFINITE, 0
// for UNAVAILABLE), N the longest trial that started now (0 when none did),
// T the number of trials, C the limit that capped the search (a string) or
// null, U the limits that could not be read, "; "-separated, or null, R
// why no longer job starts now (the scheduler's refusal line, or the start
// it gave), or null when there is none to give.
std::string AnswerJson(const Answer& answer, const Limits& limits, std::string_view reason,
                       std::string_view partition, std::string_view node_list);

}  // namespace wallprobe
