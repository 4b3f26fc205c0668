#include "window_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace wallprobe {
namespace {

constexpr std::int64_t kNow = 1797443047;

// A scheduler that answers every trial through `answer` and records the
// wall times and fallbacks it was asked with.
struct ScriptedScheduler {
  std::function<QueryResult(std::int64_t wall_time, std::int64_t fallback)> answer;
  std::vector<std::int64_t> trials;
  std::vector<std::int64_t> fallbacks;

  SearchOutcome Search(std::int64_t max_wall_time, std::int64_t tolerance) {
    return SearchWindow(kNow, max_wall_time, tolerance, [this](std::int64_t t, std::int64_t fb) {
      trials.push_back(t);
      fallbacks.push_back(fb);
      return answer(t, fb);
    });
  }
};

// Starts trials up to `threshold` seconds at `now + delay_now`, longer ones
// a day later.
ScriptedScheduler StartsNowUpTo(std::int64_t threshold, std::int64_t delay_now = 0) {
  return {[=](std::int64_t t, std::int64_t) {
            return QueryResult{true, kNow + (t <= threshold ? delay_now : 86400), {}};
          },
          {},
          {}};
}

ScriptedScheduler AlwaysAnswers(std::int64_t start) {
  return {[=](std::int64_t, std::int64_t) { return QueryResult{true, start, {}}; }, {}, {}};
}

ScriptedScheduler CannotAllocate() {
  return {[](std::int64_t, std::int64_t fallback) { return QueryResult{true, fallback, {}}; }, {}, {}};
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

TEST(SearchWindow, InfiniteWhenTheFullWallTimeStartsNow) {
  auto scheduler = AlwaysAnswers(kNow + 2);
  const SearchOutcome outcome = scheduler.Search(100 * 86400, 10);
  EXPECT_EQ(outcome.verdict, Verdict::kInfinite);
  EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100 * 86400}));
  EXPECT_EQ(AnswerLine(outcome), "INFINITE\n");
}

TEST(SearchWindow, UnavailableWhenNotEvenOneSecondStartsNow) {
  auto scheduler = AlwaysAnswers(kNow + 600);
  const SearchOutcome outcome = scheduler.Search(100, 10);
  EXPECT_EQ(outcome.verdict, Verdict::kUnavailable);
  EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100, 1}));
  EXPECT_EQ(AnswerLine(outcome), "UNAVAILABLE\n");
}

TEST(SearchWindow, UnreadableStartCountsAsStartingNow) {
  auto scheduler = AlwaysAnswers(0);
  EXPECT_EQ(scheduler.Search(100, 10).verdict, Verdict::kInfinite);
}

TEST(SearchWindow, UnallocatableTrialStartsAtNowPlusMaximumPlusTrial) {
  // WALLTIME 5: the first fallback lies 10 seconds after now, within tolerance.
  auto five = CannotAllocate();
  EXPECT_EQ(five.Search(5, 10).verdict, Verdict::kInfinite);
  EXPECT_EQ(five.fallbacks, (std::vector<std::int64_t>{kNow + 10}));

  // WALLTIME 6: 12 seconds is too late, the one-second trial's 7 is not.
  auto six = CannotAllocate();
  const SearchOutcome outcome = six.Search(6, 10);
  EXPECT_EQ(outcome.verdict, Verdict::kWallTime);
  EXPECT_EQ(outcome.wall_time, 1);
  EXPECT_EQ(six.fallbacks, (std::vector<std::int64_t>{kNow + 12, kNow + 7}));

  auto large = CannotAllocate();
  EXPECT_EQ(large.Search(100, 10).verdict, Verdict::kUnavailable);
}

TEST(SearchWindow, StopsAtTheFirstQueryThatLearnedNothing) {
  int calls = 0;
  ScriptedScheduler scheduler{[&](std::int64_t t, std::int64_t) {
                                if (++calls == 3) return QueryResult{false, 0, "Can't create"};
                                return QueryResult{true, kNow + (t <= 37 ? 0 : 3600), {}};
                              },
                              {},
                              {}};
  const SearchOutcome outcome = scheduler.Search(100, 10);
  EXPECT_EQ(outcome.verdict, Verdict::kQueryFailed);
  EXPECT_EQ(scheduler.trials, (std::vector<std::int64_t>{100, 1, 50}));
  EXPECT_EQ(AnswerLine(outcome), "Can't create\n");
}

TEST(AnswerLine, WallTimeAsDaysHoursMinutesSeconds) {
  EXPECT_EQ(AnswerLine({Verdict::kWallTime, 40, {}}), "00:00:00:40\n");
  EXPECT_EQ(AnswerLine({Verdict::kWallTime, 100 * 86400, {}}), "100:00:00:00\n");
}

}  // namespace
}  // namespace wallprobe
