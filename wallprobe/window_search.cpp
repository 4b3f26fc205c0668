/*
 * Bisects over wall times, using a caller-supplied query as the test and a caller-supplied clock
 * to date each trial. The trial lambda shares `t`, `started_now` and `failure` with the search:
 * each step sets `t`, runs the trial, then branches on `started_now`. AnswerLine turns the
 * resulting outcome into text.
 */
#include "window_search.h"

#include <limits>
#include <utility>

#include "time_text.h"

namespace wallprobe {

namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Addition overflows only when both operands have the same sign, so the sign of b tells which
  // limit was crossed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kMax : kMin;
  return difference;
}

}  // namespace

SearchOutcome SearchWindow(std::int64_t now, std::int64_t max_wall_time, std::int64_t tolerance,
                           const SchedQuery& query, const ElapsedSeconds& elapsed) {
  std::int64_t t = 0;
  bool started_now = false;
  QueryResult failure;
  // Runs the trial of t; false when the query learned nothing usable.
  const auto trial = [&] {
    // Read before the query runs, so that the query's own duration does not make the start look
    // sooner.
    const std::int64_t asked_at = SaturatingAdd(now, elapsed());
    QueryResult start = query(t);
    switch (start.learned) {
      case Learned::kTime:
        started_now = SaturatingSub(start.time, asked_at) <= tolerance;
        return true;
      case Learned::kNotPlaced:
        started_now = false;
        return true;
      default:
        failure = std::move(start);
        return false;
    }
  };
  const auto failed = [&] { return SearchOutcome{Verdict::kQueryFailed, t, failure}; };

  t = max_wall_time;
  if (!trial()) return failed();
  if (started_now) return {Verdict::kInfinite, t, {}};

  t = 1;
  if (!trial()) return failed();
  if (!started_now) return {Verdict::kUnavailable, t, {}};

  std::int64_t lo = 0;
  std::int64_t hi = max_wall_time;
  // The bounds trail the latest trial, whose result is applied on the next pass. With a maximum of
  // 100, a tolerance of 10 and starts possible up to 30, the trials after 1 are 50, 25, 37, 31 and
  // 28, ending with bounds 25 and 31.
  while (hi - tolerance > lo) {
    if (started_now) {
      lo = t;
      t = (hi + t) / 2;
    } else {
      hi = t;
      t = (lo + t) / 2;
    }
    if (!trial()) return failed();
  }
  return {Verdict::kWallTime, t, {}};
}

std::string AnswerLine(const SearchOutcome& outcome) {
  switch (outcome.verdict) {
    case Verdict::kInfinite:
      return "INFINITE\n";
    case Verdict::kUnavailable:
      return "UNAVAILABLE\n";
    case Verdict::kWallTime:
      return FormatDuration(outcome.wall_time) + "\n";
    case Verdict::kQueryFailed:
      break;
  }
  return outcome.failure.message + "\n";
}

}  // namespace wallprobe
