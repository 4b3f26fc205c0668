#include "search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace wallprobe {
namespace {

constexpr std::int64_t kNow = 1797443047;
constexpr std::optional<std::int64_t> kNotPlaced;

// A scheduler that answers every trial through `answer` (its start, or
// nothing when it cannot be placed) and records the wall times it was asked
// with. Each query takes `seconds_per_query` of the search's clock, and the
// answer may read the clock as it stands when the answer is given: `clock`.
struct ScriptedScheduler {
  std::function<std::optional<std::int64_t>(std::int64_t wall_time, std::int64_t clock)> answer;
  std::int64_t seconds_per_query = 0;
  std::vector<std::int64_t> trials;
  std::int64_t elapsed = 0;

  Answer Search(std::int64_t max_wall_time, std::int64_t tolerance) {
    Answer answer_found;
    Failure failure;
    const bool answered = SearchWindow(
        kNow, max_wall_time, tolerance,
        [this](std::int64_t t, std::optional<std::int64_t>* start, Failure*) {
          trials.push_back(t);
          elapsed += seconds_per_query;
          *start = answer(t, kNow + elapsed);
          return true;
        },
        [this] { return elapsed; }, &answer_found, &failure);
    EXPECT_TRUE(answered) << failure.message;
    return answer_found;
  }
};

ScriptedScheduler Answering(std::function<std::optional<std::int64_t>(std::int64_t, std::int64_t)> answer) {
  ScriptedScheduler scheduler;
  scheduler.answer = std::move(answer);
  return scheduler;
}

// Starts trials up to `threshold` seconds at the moment they are asked plus
// `delay_now`, longer ones a day later.
ScriptedScheduler StartsNowUpTo(std::int64_t threshold, std::int64_t delay_now = 0) {
  return Answering([=](std::int64_t t, std::int64_t clock) {
    return std::optional<std::int64_t>(clock + (t <= threshold ? delay_now : 86400));
  });
}

ScriptedScheduler AlwaysAnswers(std::optional<std::int64_t> start) {
  return Answering([=](std::int64_t, std::int64_t) { return start; });
}

TEST(SearchWindow, BisectsToTheLastTrialWithinTolerance) {
  const struct {
    std::int64_t threshold, max_wall_time, tolerance;
    std::vector<std::int64_t> trials;
    std::int64_t starts_now;  // the longest trial that started now
  } cases[] = {
      // The answer is the last trial, here one (40) that did not start now.
      {37, 100, 10, {100, 1, 50, 25, 37, 43, 40}, 37},
      {80, 100, 10, {100, 1, 50, 75, 87, 81, 78}, 78},
      {10, 100, 10, {100, 1, 50, 25, 13, 7, 10}, 10},
      {4, 5, 10, {5, 1}, 1},
      // Not the last trial that started now (4050 did not).
      {3000, 86400, 3600, {86400, 1, 43200, 21600, 10800, 5400, 2700, 4050}, 2700},
  };
  for (const auto& c : cases) {
    auto scheduler = StartsNowUpTo(c.threshold);
    const Answer answer = scheduler.Search(c.max_wall_time, c.tolerance);
    EXPECT_EQ(answer.verdict, Verdict::kWallTime) << c.threshold;
    EXPECT_EQ(answer.wall_time, c.trials.back()) << c.threshold;
    EXPECT_EQ(scheduler.trials, c.trials) << c.threshold;
    EXPECT_EQ(answer.starts_now, c.starts_now) << c.threshold;
    EXPECT_EQ(answer.trials, static_cast<std::int64_t>(c.trials.size())) << c.threshold;
  }
}

TEST(SearchWindow, DelayOfExactlyTheToleranceStartsNow) {
  auto on_edge = StartsNowUpTo(1, 10);
  EXPECT_EQ(on_edge.Search(5, 10).verdict, Verdict::kWallTime);
  auto past_edge = StartsNowUpTo(1, 11);
  EXPECT_EQ(past_edge.Search(5, 10).verdict, Verdict::kUnavailable);
}

// A busy controller that takes longer than the tolerance to answer, and
// gives a start "now" as its clock stands when it answers: each start is
// compared with the moment its answer came, so the answer is the one a fast
// controller gives. Compared with the moment a trial was asked, every trial
// would be late.
TEST(SearchWindow, EachTrialIsMeasuredFromTheMomentItsAnswerCame) {
  for (const std::int64_t seconds : {2, 12, 600}) {
    auto fast = StartsNowUpTo(2700);
    auto slow = StartsNowUpTo(2700);
    slow.seconds_per_query = seconds;
    const Answer fast_answer = fast.Search(7200, 10);
    const Answer slow_answer = slow.Search(7200, 10);
    EXPECT_EQ(slow_answer.verdict, Verdict::kWallTime) << seconds;
    EXPECT_EQ(slow_answer.wall_time, fast_answer.wall_time) << seconds;
    EXPECT_EQ(slow.trials, fast.trials) << seconds;
  }
}

TEST(SearchWindow, InfiniteWhenTheFullWallTimeStartsNow) {
  auto scheduler = AlwaysAnswers(kNow + 2);
  const Answer answer = scheduler.Search(100 * 86400, 10);
  EXPECT_EQ(answer.verdict, Verdict::kInfinite);
  EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100 * 86400}));
  EXPECT_EQ(answer.starts_now, 100 * 86400);
  EXPECT_EQ(answer.trials, 1);
  EXPECT_EQ(AnswerLine(answer), "INFINITE\n");
}

TEST(SearchWindow, UnavailableWhenNotEvenOneSecondStartsNow) {
  auto scheduler = AlwaysAnswers(kNow + 600);
  const Answer answer = scheduler.Search(100, 10);
  EXPECT_EQ(answer.verdict, Verdict::kUnavailable);
  EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100, 1}));
  EXPECT_EQ(answer.starts_now, 0);
  EXPECT_EQ(answer.trials, 2);
  EXPECT_EQ(AnswerLine(answer), "UNAVAILABLE\n");
}

// However small WALLTIME is against the tolerance.
TEST(SearchWindow, ATrialThatCannotBePlacedNeverStartsNow) {
  for (const std::int64_t max_wall_time : {1, 5, 6, 100}) {
    auto scheduler = AlwaysAnswers(kNotPlaced);
    EXPECT_EQ(scheduler.Search(max_wall_time, 10).verdict, Verdict::kUnavailable) << max_wall_time;
  }
  // Placed up to 20 minutes, not beyond (a policy limit): the search finds
  // the 20 minutes.
  auto limited = Answering([](std::int64_t t, std::int64_t clock) {
    return t <= 1200 ? std::optional<std::int64_t>(clock) : kNotPlaced;
  });
  const Answer answer = limited.Search(7200, 10);
  EXPECT_EQ(answer.verdict, Verdict::kWallTime);
  EXPECT_GE(answer.wall_time, 1190);
  EXPECT_LE(answer.wall_time, 1210);
}

TEST(SearchWindow, StopsAtTheFirstQueryThatFails) {
  for (const Ending ending : {Ending::kNoAnswer, Ending::kLocalFailure, Ending::kStopped}) {
    std::vector<std::int64_t> trials;
    Answer answer;
    Failure failure;
    const bool answered = SearchWindow(
        kNow, 100, 10,
        [&](std::int64_t t, std::optional<std::int64_t>* start, Failure* query_failure) {
          trials.push_back(t);
          if (trials.size() == 3) {
            *query_failure = {ending, "wallprobe: no answer from the scheduler: x", 15};
            return false;
          }
          *start = kNow + (t <= 37 ? 0 : 3600);
          return true;
        },
        [] { return 0; }, &answer, &failure);
    EXPECT_FALSE(answered);
    EXPECT_EQ(failure.ending, ending);
    EXPECT_EQ(failure.message, "wallprobe: no answer from the scheduler: x");
    EXPECT_EQ(trials, (std::vector<std::int64_t>{100, 1, 50}));
  }
}

TEST(AnswerLine, WallTimeAsDaysHoursMinutesSeconds) {
  const struct {
    std::int64_t seconds;
    const char* line;
  } cases[] = {
      {1, "00:00:00:01\n"},
      {40, "00:00:00:40\n"},
      {86400 + 3600 + 60 + 1, "01:01:01:01\n"},
      {100 * 86400, "100:00:00:00\n"},
      {2147483647, "24855:03:14:07\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerLine({Verdict::kWallTime, c.seconds, 0, 0}), c.line) << c.seconds;
}

// The seconds of UNAVAILABLE are 0, whatever its last trial was; names are
// JSON strings; the limit that capped the search and the limits not read
// are strings, or null.
TEST(AnswerJson, OneObjectOnOneLine) {
  const struct {
    Answer answer;
    Limits limits;
    const char* reason;
    const char* partition;
    const char* node_list;
    const char* json;
  } cases[] = {
      {{Verdict::kWallTime, 40, 37, 7},
       {},
       "",
       "debug",
       "n[1-2]",
       "{\"answer\": \"00:00:00:40\", \"seconds\": 40, \"starts_now_seconds\": 37, \"trials\": 7, "
       "\"partition\": \"debug\", \"nodelist\": \"n[1-2]\", \"limit\": null, \"unchecked\": null, "
       "\"reason\": null}\n"},
      {{Verdict::kInfinite, 3600, 3600, 1},
       {},
       "",
       "a\"b\\",
       "n1\nx",
       "{\"answer\": \"INFINITE\", \"seconds\": 3600, \"starts_now_seconds\": 3600, \"trials\": 1, "
       "\"partition\": \"a\\\"b\\\\\", \"nodelist\": \"n1\\nx\", \"limit\": null, \"unchecked\": null, "
       "\"reason\": null}\n"},
      {{Verdict::kUnavailable, 1, 0, 2},
       {},
       "",
       "",
       "n1",
       "{\"answer\": \"UNAVAILABLE\", \"seconds\": 0, \"starts_now_seconds\": 0, \"trials\": 2, "
       "\"partition\": \"\", \"nodelist\": \"n1\", \"limit\": null, \"unchecked\": null, \"reason\": "
       "null}\n"},
      {{Verdict::kWallTime, 1800, 1800, 1},
       {"partition MaxTime", {"QOS MaxWall (x)", "y"}},
       "allocation failure: \"x\"",
       "short",
       "n1",
       "{\"answer\": \"00:00:30:00\", \"seconds\": 1800, \"starts_now_seconds\": 1800, \"trials\": 1, "
       "\"partition\": \"short\", \"nodelist\": \"n1\", \"limit\": \"partition MaxTime\", \"unchecked\": "
       "\"QOS MaxWall (x); y\", \"reason\": \"allocation failure: \\\"x\\\"\"}\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerJson(c.answer, c.limits, c.reason, c.partition, c.node_list), c.json);
}
}  // namespace
}  // namespace wallprobe
