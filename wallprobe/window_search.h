#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "query_result.h"

namespace wallprobe {

// Asks when a trial of `wall_time` seconds would start.
using SchedQuery = std::function<QueryResult(std::int64_t wall_time)>;

// Whole seconds elapsed since the search began, on a clock that only goes
// forward.
using ElapsedSeconds = std::function<std::int64_t()>;

enum class Verdict {
  kInfinite,     // the full wall time starts now
  kUnavailable,  // not even one second starts now
  kWallTime,     // the search ended on `wall_time`
  kQueryFailed,  // a query learned nothing usable; `failure` says why
};

struct SearchOutcome {
  Verdict verdict = Verdict::kWallTime;
  std::int64_t wall_time = 0;
  QueryResult failure;
};

// Finds, to within `tolerance` seconds, the longest wall time up to
// `max_wall_time` whose trial starts now: no more than `tolerance` seconds
// after the moment the trial was asked (`now`, the time the search began,
// plus the seconds elapsed since). A trial the scheduler cannot place does
// not start now. Tries the maximum, then one second, then bisects between
// them; the outcome is the last wall time tried once the bounds are no more
// than `tolerance` apart. Stops at the first query that learns nothing
// usable.
SearchOutcome SearchWindow(std::int64_t now, std::int64_t max_wall_time, std::int64_t tolerance,
                           const SchedQuery& query, const ElapsedSeconds& elapsed);

// The line printed for an outcome, line feed included: "INFINITE",
// "UNAVAILABLE", the wall time as DD:HH:MM:SS, or the failure's message.
std::string AnswerLine(const SearchOutcome& outcome);

}  // namespace wallprobe
