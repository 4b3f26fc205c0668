#include "window_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace wallprobe {
namespace {

constexpr std::int64_t kNow = 1797443047;

QueryResult StartsAt(std::int64_t time) { return {Learned::kTime, time, {}, 0}; }
QueryResult NotPlaced() { return {Learned::kNotPlaced, 0, {}, 0}; }

// A scheduler that answers every trial through `answer` and records the
// wall times it was asked with. Each query takes `seconds_per_query` of the
// search's clock, which the answers may read as `clock`.
struct ScriptedScheduler {
  std::function<QueryResult(std::int64_t wall_time, std::int64_t clock)> answer;
  std::int64_t seconds_per_query = 0;
  std::vector<std::int64_t> trials;
  std::int64_t elapsed = 0;

  SearchOutcome Search(std::int64_t max_wall_time, std::int64_t tolerance) {
    return SearchWindow(
        kNow, max_wall_time, tolerance,
        [this](std::int64_t t) {
          trials.push_back(t);
          QueryResult result = answer(t, kNow + elapsed);
          elapsed += seconds_per_query;
          return result;
        },
        [this] { return elapsed; });
  }
};

ScriptedScheduler Answering(std::function<QueryResult(std::int64_t, std::int64_t)> answer) {
  ScriptedScheduler scheduler;
  scheduler.answer = std::move(answer);
  return scheduler;
}

// Starts trials up to `threshold` seconds at the moment they are asked plus
// `delay_now`, longer ones a day later.
ScriptedScheduler StartsNowUpTo(std::int64_t threshold, std::int64_t delay_now = 0) {
  return Answering([=](std::int64_t t, std::int64_t clock) {
    return StartsAt(clock + (t <= threshold ? delay_now : 86400));
  });
}

ScriptedScheduler AlwaysAnswers(const QueryResult& result) {
  return Answering([=](std::int64_t, std::int64_t) { return result; });
}

TEST(SearchWindow, BisectsToTheLastTrialWithinTolerance) {
  const struct {
    std::int64_t threshold, max_wall_time, tolerance;
    std::vector<std::int64_t> trials;
  } cases[] = {
      // The answer is the last trial, here one (40) that did not start now.
      {37, 100, 10, {100, 1, 50, 25, 37, 43, 40}},
      {80, 100, 10, {100, 1, 50, 75, 87, 81, 78}},
      {10, 100, 10, {100, 1, 50, 25, 13, 7, 10}},
      {4, 5, 10, {5, 1}},
      {3000, 86400, 3600, {86400, 1, 43200, 21600, 10800, 5400, 2700, 4050}},
  };
  for (const auto& c : cases) {
    auto scheduler = StartsNowUpTo(c.threshold);
    const SearchOutcome outcome = scheduler.Search(c.max_wall_time, c.tolerance);
    EXPECT_EQ(outcome.verdict, Verdict::kWallTime) << c.threshold;
    EXPECT_EQ(outcome.wall_time, c.trials.back()) << c.threshold;
    EXPECT_EQ(scheduler.trials, c.trials) << c.threshold;
  }
}

TEST(SearchWindow, DelayOfExactlyTheToleranceStartsNow) {
  auto on_edge = StartsNowUpTo(1, 10);
  EXPECT_EQ(on_edge.Search(5, 10).verdict, Verdict::kWallTime);
  auto past_edge = StartsNowUpTo(1, 11);
  EXPECT_EQ(past_edge.Search(5, 10).verdict, Verdict::kUnavailable);
}

// A busy controller that takes 2 s per query: each start is compared with
// the moment its trial was asked, so the answer is the one a fast
// controller gives. Compared with the search's start, every trial from the
// seventh on would be late.
TEST(SearchWindow, EachTrialIsMeasuredFromTheMomentItWasAsked) {
  auto fast = StartsNowUpTo(2700);
  auto slow = StartsNowUpTo(2700);
  slow.seconds_per_query = 2;
  const SearchOutcome fast_outcome = fast.Search(7200, 10);
  const SearchOutcome slow_outcome = slow.Search(7200, 10);
  EXPECT_EQ(slow_outcome.verdict, Verdict::kWallTime);
  EXPECT_EQ(slow_outcome.wall_time, fast_outcome.wall_time);
  EXPECT_EQ(slow.trials, fast.trials);
}

TEST(SearchWindow, InfiniteWhenTheFullWallTimeStartsNow) {
  auto scheduler = AlwaysAnswers(StartsAt(kNow + 2));
  const SearchOutcome outcome = scheduler.Search(100 * 86400, 10);
  EXPECT_EQ(outcome.verdict, Verdict::kInfinite);
  EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100 * 86400}));
  EXPECT_EQ(AnswerLine(outcome), "INFINITE\n");
}

TEST(SearchWindow, UnavailableWhenNotEvenOneSecondStartsNow) {
  auto scheduler = AlwaysAnswers(StartsAt(kNow + 600));
  const SearchOutcome outcome = scheduler.Search(100, 10);
  EXPECT_EQ(outcome.verdict, Verdict::kUnavailable);
  EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100, 1}));
  EXPECT_EQ(AnswerLine(outcome), "UNAVAILABLE\n");
}

// However small WALLTIME is against the tolerance.
TEST(SearchWindow, ATrialThatCannotBePlacedNeverStartsNow) {
  for (const std::int64_t max_wall_time : {1, 5, 6, 100}) {
    auto scheduler = AlwaysAnswers(NotPlaced());
    EXPECT_EQ(scheduler.Search(max_wall_time, 10).verdict, Verdict::kUnavailable) << max_wall_time;
  }
  // Placed up to 20 minutes, not beyond (a policy limit): the search finds
  // the 20 minutes.
  auto limited =
      Answering([](std::int64_t t, std::int64_t clock) { return t <= 1200 ? StartsAt(clock) : NotPlaced(); });
  const SearchOutcome outcome = limited.Search(7200, 10);
  EXPECT_EQ(outcome.verdict, Verdict::kWallTime);
  EXPECT_GE(outcome.wall_time, 1190);
  EXPECT_LE(outcome.wall_time, 1210);
}

TEST(SearchWindow, StopsAtTheFirstQueryThatLearnedNothingUsable) {
  for (const Learned learned : {Learned::kNoAnswer, Learned::kLocalFailure, Learned::kStopped}) {
    int calls = 0;
    auto scheduler = Answering([&](std::int64_t t, std::int64_t clock) {
      if (++calls == 3) return QueryResult{learned, 0, "wallprobe: no answer from the scheduler: x", 15};
      return StartsAt(clock + (t <= 37 ? 0 : 3600));
    });
    const SearchOutcome outcome = scheduler.Search(100, 10);
    EXPECT_EQ(outcome.verdict, Verdict::kQueryFailed);
    EXPECT_EQ(outcome.failure.learned, learned);
    EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100, 1, 50}));
    EXPECT_EQ(AnswerLine(outcome), "wallprobe: no answer from the scheduler: x\n");
  }
}

TEST(AnswerLine, WallTimeAsDaysHoursMinutesSeconds) {
  EXPECT_EQ(AnswerLine({Verdict::kWallTime, 40, {}}), "00:00:00:40\n");
  EXPECT_EQ(AnswerLine({Verdict::kWallTime, 100 * 86400, {}}), "100:00:00:00\n");
}

}  // namespace
}  // namespace wallprobe
