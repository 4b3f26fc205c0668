/*
 * Runs trials through the caller's query and turns the outcome into text. SearchWindow settles
 * both ends first, so it bisects only between a wall time that starts now and one that does not.
 * Its trials share the current wall time and their results through one lambda, and each pass of
 * the loop acts on the trial before it. AnswerJson builds on AnswerLine, so both outputs word an
 * answer alike.
 */
#include "search.h"

#include <cstdio>
#include <limits>
#include <string>

#include "json_string.h"

namespace wallprobe {

namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

// Taking away a negative number can only overflow upwards, hence the test on b's sign is the
// reverse of the one in SaturatingAdd.
std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kMax : kMin;
  return difference;
}

}  // namespace

bool SearchWindow(std::int64_t now, std::int64_t max_wall_time, std::int64_t tolerance,
                  const SchedQuery& query, const ElapsedSeconds& elapsed, Answer* answer, Failure* failure) {
  std::int64_t t = 0;
  bool started_now = false;
  std::int64_t longest_started = 0;
  std::int64_t trials = 0;
  // Runs the trial of t; false when the query failed.
  const auto trial = [&] {
    std::optional<std::int64_t> start;
    ++trials;
    if (!query(t, &start, failure)) return false;
    // The scheduler tells the start as it sees it when it answers, which
    // may be long after the question: measured from when the answer came,
    // a start "now" stays now however long the answer took.
    const std::int64_t answered_at = SaturatingAdd(now, elapsed());
    // A missing start is tested first, since it must not be dereferenced. A start already past
    // gives a negative difference and counts as now.
    started_now = start.has_value() && SaturatingSub(*start, answered_at) <= tolerance;
    if (started_now && t > longest_started) longest_started = t;
    return true;
  };

  t = max_wall_time;
  if (!trial()) return false;
  if (started_now) {
    *answer = {Verdict::kInfinite, t, longest_started, trials};
    return true;
  }

  t = 1;
  if (!trial()) return false;
  if (!started_now) {
    *answer = {Verdict::kUnavailable, t, longest_started, trials};
    return true;
  }

  std::int64_t lo = 0;
  std::int64_t hi = max_wall_time;
  // With a maximum of 100, a tolerance of 10 and jobs up to 60 starting now, the trials are 100,
  // 1, 50, 75, 62, 56 and 59; then lo is 56 and hi 62, and the answer is 59. The last trial may
  // also be one that did not start, which is why longest_started is kept apart. A maximum no
  // larger than the tolerance skips the loop and answers 1.
  while (hi - tolerance > lo) {
    if (started_now) {
      lo = t;
      t = (hi + t) / 2;
    } else {
      hi = t;
      t = (lo + t) / 2;
    }
    if (!trial()) return false;
  }
  *answer = {Verdict::kWallTime, t, longest_started, trials};
  return true;
}

std::string AnswerLine(const Answer& answer) {
  switch (answer.verdict) {
    case Verdict::kInfinite:
      return "INFINITE\n";
    case Verdict::kUnavailable:
      return "UNAVAILABLE\n";
    case Verdict::kWallTime:
      break;
  }
  const long long t = answer.wall_time;
  char text[48];
  // For example, 93784 seconds print as 01:02:03:04.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld\n", t / 86400, t % 86400 / 3600,
                t % 3600 / 60, t % 60);
  return text;
}

std::string AnswerJson(const Answer& answer, const Limits& limits, std::string_view reason,
                       std::string_view partition, std::string_view node_list) {
  std::string line = AnswerLine(answer);
  line.pop_back();
  // An unavailable answer carries the one second that was tried, so its wall time must not be
  // reported as a result.
  const std::int64_t seconds = answer.verdict == Verdict::kUnavailable ? 0 : answer.wall_time;
  std::string json = "{\"answer\": ";
  jobtools::AppendJsonString(line, &json);
  json += ", \"seconds\": " + std::to_string(seconds) +
          ", \"starts_now_seconds\": " + std::to_string(answer.starts_now) +
          ", \"trials\": " + std::to_string(answer.trials) + ", \"partition\": ";
  jobtools::AppendJsonString(partition, &json);
  json += ", \"nodelist\": ";
  jobtools::AppendJsonString(node_list, &json);
  json += ", \"limit\": ";
  if (limits.capped_by.empty()) {
    json += "null";
  } else {
    jobtools::AppendJsonString(limits.capped_by, &json);
  }
  json += ", \"unchecked\": ";
  if (limits.unread.empty()) {
    json += "null";
  } else {
    std::string unread;
    for (const std::string& item : limits.unread) unread += (unread.empty() ? "" : "; ") + item;
    jobtools::AppendJsonString(unread, &json);
  }
  json += ", \"reason\": ";
  if (reason.empty()) {
    json += "null";
  } else {
    jobtools::AppendJsonString(reason, &json);
  }
  json += "}\n";
  return json;
}

}  // namespace wallprobe
