#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "query_result.h"

namespace wallprobe {

// Asks when a trial of `wall_time` seconds would start; `fallback` is the
// start to report when the scheduler cannot allocate it.
using SchedQuery = std::function<QueryResult(std::int64_t wall_time, std::int64_t fallback)>;

enum class Verdict {
  kInfinite,     // the full wall time starts now
  kUnavailable,  // not even one second starts now
  kWallTime,     // the search ended on `wall_time`
  kQueryFailed,  // a query learned nothing; `failure` or `interrupt` says why
};

struct SearchOutcome {
  Verdict verdict = Verdict::kWallTime;
  std::int64_t wall_time = 0;
  std::string failure;
  int interrupt = 0;  // the terminal's signal that stopped a query
};

// Finds, to within `tolerance` seconds, the longest wall time up to
// `max_wall_time` whose trial starts now: no more than `tolerance` seconds
// after `now`. Tries the maximum, then one second, then bisects between
// them; the outcome is the last wall time tried once the bounds are no more
// than `tolerance` apart.
SearchOutcome SearchWindow(std::int64_t now, std::int64_t max_wall_time, std::int64_t tolerance,
                           const SchedQuery& query);

// The line printed for an outcome, line feed included: "INFINITE",
// "UNAVAILABLE", the wall time as DD:HH:MM:SS, or the failure message.
std::string AnswerLine(const SearchOutcome& outcome);

}  // namespace wallprobe
