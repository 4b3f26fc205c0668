// Runs the wallprobe program against a scripted scheduler client: the fake
// srun, date and rm of fixtures/bin come first on PATH, and share one fixed
// clock, so no answer depends on how long a run takes.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "private_tmp.h"
#include "run_process.h"

namespace wallprobe {
namespace {

using testing::EnvironmentWithout;
using testing::FinishProcess;
using testing::Process;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::SplitNulItems;
using testing::StartProcess;

using Env = std::vector<std::string>;
using Strings = std::vector<std::string>;

// 2026-12-16T17:44:07Z, the moment the fake clock stands at.
constexpr std::int64_t kNow = 1797443047;

// One call of a logging fake: what it saw of its environment, then its
// arguments.
struct Call {
  Strings seen;
  Strings args;
};

// Reads a log of calls that each wrote an item count, then `seen_count`
// environment items and the arguments, every item ended by a NUL byte.
std::vector<Call> ReadCalls(const std::string& log, std::size_t seen_count) {
  std::vector<Call> calls;
  const auto items = SplitNulItems(ReadFile(log));
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t count = std::stoul(items[i]);
    const auto first = items.begin() + static_cast<long>(i) + 1;
    calls.push_back({{first, first + static_cast<long>(seen_count)},
                     {first + static_cast<long>(seen_count), first + static_cast<long>(count)}});
    i += 1 + count;
  }
  return calls;
}

// The --time= texts of the srun calls, in order.
Strings TrialTimes(const std::vector<Call>& calls) {
  Strings times;
  for (const auto& call : calls) {
    for (const auto& arg : call.args) {
      if (arg.starts_with("--time=")) times.push_back(arg.substr(7));
    }
  }
  return times;
}

Strings SrunArgs(const std::string& node_list, const std::string& partition, const std::string& tasks,
                 const std::string& time) {
  return {"--test-only",       "--nodes=1",     "--nodelist=" + node_list, "--partition=" + partition,
          "--ntasks=" + tasks, "--time=" + time};
}

// The date calls that converted a text (--date=...), as opposed to reading
// the clock.
std::vector<Call> Conversions(const std::vector<Call>& dates) {
  std::vector<Call> conversions;
  for (const auto& call : dates) {
    if (!call.args.empty() && call.args[0].starts_with("--date=")) conversions.push_back(call);
  }
  return conversions;
}

class WallprobeRun : public testing::PrivateTmpTest {
 protected:
  void SetUp() override {
    PrivateTmpTest::SetUp();
    if (IsSkipped()) return;
    SetClock(kNow);
  }

  void SetClock(std::int64_t now) const { std::ofstream(dir_ + "/clock") << now << '\n'; }

  // The environment of a run: the fixtures first on PATH, the fake clock,
  // logs in the test directory (srun's in `srun_log` there), no scenario
  // unless `extra` sets one.
  Env RunEnv(const Env& extra, const std::string& srun_log = "srun.log") const {
    Env env = EnvironmentWithout({"PATH", "TZ", "SLURM_TIME_FORMAT", "FAKE_CLOCK", "FAKE_SRUN_THRESHOLD",
                                  "FAKE_SRUN_LATE", "FAKE_SRUN_OVER", "FAKE_SRUN_BEFORE", "FAKE_SRUN_TEXT",
                                  "FAKE_SRUN_START", "FAKE_SRUN_JUNK_MB", "FAKE_SRUN_SECONDS",
                                  "FAKE_SRUN_MODE", "FAKE_SRUN_PIDFILE", "FAKE_SRUN_LOG", "FAKE_DATE_LOG",
                                  "FAKE_RM_LOG", "FAKE_RM_IGNORE"});
    env.push_back(std::string("PATH=") + FAKE_BIN_DIR + ":/usr/bin:/bin");
    env.push_back("FAKE_CLOCK=" + dir_ + "/clock");
    env.push_back("FAKE_SRUN_LOG=" + dir_ + "/" + srun_log);
    env.push_back("FAKE_DATE_LOG=" + dir_ + "/date.log");
    env.push_back("FAKE_RM_LOG=" + dir_ + "/rm.log");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  static Strings Argv(const Strings& args) {
    Strings argv = {WALLPROBE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // Runs the probe with fresh logs.
  ProcessResult Run(const Strings& args, const Env& extra) {
    for (const char* log : {"/srun.log", "/date.log", "/rm.log"}) std::filesystem::remove(dir_ + log);
    return RunProcess(Argv(args), RunEnv(extra), dir_);
  }

  std::vector<Call> SrunCalls(const std::string& log = "srun.log") const {
    return ReadCalls(dir_ + "/" + log, 2);
  }
  std::vector<Call> DateCalls() const { return ReadCalls(dir_ + "/date.log", 1); }
  std::vector<Call> RmCalls() const { return ReadCalls(dir_ + "/rm.log", 0); }
};

TEST_F(WallprobeRun, AnswersAndTrialSequences) {
  const struct {
    Strings args;
    Env scenario;
    std::string answer;
    Strings trials;
  } cases[] = {
      {{"n1", "debug", "100", "1"},
       {"FAKE_SRUN_THRESHOLD=37"},
       "00:00:00:40\n",
       {"00:01:40", "00:00:01", "00:00:50", "00:00:25", "00:00:37", "00:00:43", "00:00:40"}},
      // Tolerance 3 is used as 10.
      {{"n1", "debug", "100", "1", "3"},
       {"FAKE_SRUN_THRESHOLD=37"},
       "00:00:00:40\n",
       {"00:01:40", "00:00:01", "00:00:50", "00:00:25", "00:00:37", "00:00:43", "00:00:40"}},
      {{"n1", "debug", "5", "1"}, {"FAKE_SRUN_THRESHOLD=1"}, "00:00:00:01\n", {"00:00:05", "00:00:01"}},
      // Tolerance 7200 is used as 3600.
      {{"n1", "debug", "86400", "1", "7200"},
       {"FAKE_SRUN_THRESHOLD=3000", "FAKE_SRUN_LATE=7200"},
       "00:01:07:30\n",
       {"24:00:00", "00:00:01", "12:00:00", "06:00:00", "03:00:00", "01:30:00", "00:45:00", "01:07:30"}},
      // So is 3601: taken as it is, the search would stop one trial
      // earlier, at 00:30:01, as 3602 - 3601 is then already no more than
      // the lower bound 1.
      {{"n1", "debug", "3602", "1", "3601"},
       {"FAKE_SRUN_THRESHOLD=3000", "FAKE_SRUN_LATE=7200"},
       "00:00:45:01\n",
       {"01:00:02", "00:00:01", "00:30:01", "00:45:01"}},
      {{"n1", "debug", "90061", "1"}, {"FAKE_SRUN_THRESHOLD=90061"}, "INFINITE\n", {"25:01:01"}},
      {{"n1", "debug", "360000", "1"}, {"FAKE_SRUN_THRESHOLD=0"}, "UNAVAILABLE\n", {"100:00:00", "00:00:01"}},
      {{"n1", "debug", "100", "1"},
       {"FAKE_SRUN_TEXT=allocation failure: Requested node configuration is not available\n"},
       "UNAVAILABLE\n",
       {"00:01:40", "00:00:01"}},
  };
  for (const auto& c : cases) {
    const std::string label = c.args[2] + " " + c.scenario[0];
    const ProcessResult result = Run(c.args, c.scenario);
    EXPECT_EQ(result.status, 0) << label;
    EXPECT_EQ(result.output, c.answer) << label;
    EXPECT_EQ(TrialTimes(SrunCalls()), c.trials) << label;
  }
}

TEST_F(WallprobeRun, PassesExactArgumentsWithStandardTimeFormat) {
  // Set by the caller, this format would make the start an unusable date
  // without a time; the probe must override it for srun.
  const ProcessResult result =
      Run({"n[1-2]", "debug", "100", "3"}, {"FAKE_SRUN_THRESHOLD=37", "SLURM_TIME_FORMAT=%Y-%m-%d %H:%M:%S"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "00:00:00:40\n");

  const auto calls = SrunCalls();
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) EXPECT_EQ(call.seen[0], "standard");
  EXPECT_EQ(calls.front().args, SrunArgs("n[1-2]", "debug", "3", "00:01:40"));
  EXPECT_EQ(calls.back().args, SrunArgs("n[1-2]", "debug", "3", "00:00:40"));

  // The clock is read as a local date-time; every other date call converts
  // such a text to epoch seconds.
  const auto dates = DateCalls();
  ASSERT_FALSE(dates.empty());
  EXPECT_EQ(dates[0].args, (Strings{"+%FT%H:%M:%S"}));
  for (std::size_t i = 1; i < dates.size(); ++i) {
    ASSERT_EQ(dates[i].args.size(), 2U);
    EXPECT_TRUE(dates[i].args[0].starts_with("--date=2026-12-16T")) << dates[i].args[0];
    EXPECT_EQ(dates[i].args[1], "+%s");
  }
}

TEST_F(WallprobeRun, ConvertsNoStartThatTheAnswerDoesNotHold) {
  for (const std::string text : {"allocation failure: Requested node configuration is not available\n", ""}) {
    Run({"n1", "debug", "5", "1"}, {"FAKE_SRUN_TEXT=" + text});
    EXPECT_EQ(Conversions(DateCalls()).size(), 1U) << text;  // the clock's own
  }
}

// An interrupt from the terminal stops the shell, not wallprobe, which
// ignores it while it waits; the run must stop there too, by the same signal
// and with no answer, instead of taking the broken trial for one.
TEST_F(WallprobeRun, InterruptedTrialStopsTheRunWithoutAnAnswer) {
  const ProcessResult result = Run({"n1", "debug", "100", "1"}, {"FAKE_SRUN_MODE=interrupt"});
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(SrunCalls().size(), 1U);
}

TEST_F(WallprobeRun, HostileNodeListsAndPartitionsStayOneLiteralArgument) {
  const std::string canary = dir_ + "/canary";
  const std::string texts[] = {
      // Empty, or a prefix of srun's own "nodes n1" text: the deletion must
      // not glue the start time to what follows it.
      "",
      "node",
      "n 1",
      "n'1",
      "'",
      "n\"1",
      "a;touch " + canary,
      "a|touch " + canary,
      "a&touch " + canary,
      "$(touch " + canary + ")",
      "`touch " + canary + "`",
      "';touch " + canary + ";'",
      "n*",
      "n1\ntouch " + canary,
      "-n1",
      "n[1-2].x^$/\\*",
  };
  // An unquoted --nodelist=n* or --partition=n* would expand to these.
  std::ofstream(dir_ + "/--nodelist=n-glob").put('x');
  std::ofstream(dir_ + "/--partition=n-glob").put('x');

  for (const auto& text : texts) {
    const ProcessResult result = Run({text, text + "p", "100", "1"}, {"FAKE_SRUN_THRESHOLD=37"});
    // A sed command broken by the node list would leave no answer.
    EXPECT_EQ(result.output, "00:00:00:40\n") << text;
    const auto calls = SrunCalls();
    ASSERT_FALSE(calls.empty()) << text;
    for (const auto& call : calls) EXPECT_EQ(call.args[2], "--nodelist=" + text) << text;
    EXPECT_EQ(calls[0].args, SrunArgs(text, text + "p", "1", "00:01:40")) << text;
    EXPECT_FALSE(std::filesystem::exists(canary)) << text;
  }
}

// Each query's file is its own, and gone afterwards whether rm removed it
// or, rm doing nothing, the probe itself did (the fixture checks that /tmp
// is left empty).
TEST_F(WallprobeRun, RemovesEachTemporaryFileWithRmOrWithoutIt) {
  for (const Env& rm_scenario : {Env{}, Env{"FAKE_RM_IGNORE=1"}}) {
    Env scenario = {"FAKE_SRUN_THRESHOLD=37"};
    scenario.insert(scenario.end(), rm_scenario.begin(), rm_scenario.end());
    EXPECT_EQ(Run({"n1", "debug", "100", "1"}, scenario).output, "00:00:00:40\n");
    EXPECT_EQ(testing::TmpEntries(), Strings{});

    const auto removals = RmCalls();
    ASSERT_FALSE(removals.empty());
    std::set<std::string> paths;
    for (const auto& removal : removals) {
      ASSERT_EQ(removal.args.size(), 2U);
      EXPECT_EQ(removal.args[0], "-f");
      EXPECT_TRUE(removal.args[1].starts_with("/tmp/now.") || removal.args[1].starts_with("/tmp/sched."))
          << removal.args[1];
      EXPECT_TRUE(paths.insert(removal.args[1]).second) << "removed twice: " << removal.args[1];
    }
  }
}

TEST_F(WallprobeRun, FewerThanFourArgumentsPrintUsageAndRunNothing) {
  const Strings all = {"n1", "debug", "100"};
  for (std::size_t n = 0; n <= all.size(); ++n) {
    const ProcessResult result = Run({all.begin(), all.begin() + static_cast<long>(n)}, {});
    EXPECT_EQ(result.status, 255) << n;
    EXPECT_EQ(result.output,
              "Insufficient command-line arguments\n"
              "Usage: wallprobe NODELIST PARTITION WALLTIME NTASKS [TOLERANCE]\n")
        << n;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/srun.log"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log"));
  }
}

TEST_F(WallprobeRun, ConcurrentRunsKeepTheirOwnAnswers) {
  const struct {
    Env scenario;
    std::string answer;
  } runs[] = {
      {{"FAKE_SRUN_THRESHOLD=37"}, "00:00:00:40\n"},
      {{"FAKE_SRUN_THRESHOLD=80"}, "00:00:01:18\n"},
      {{"FAKE_SRUN_THRESHOLD=10"}, "00:00:00:10\n"},
      {{"FAKE_SRUN_TEXT=allocation failure: Requested node configuration is not available\n"},
       "UNAVAILABLE\n"},
  };
  std::vector<Process> processes;
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    const std::string log = "srun." + std::to_string(i) + ".log";
    processes.push_back(StartProcess(Argv({"n" + std::to_string(i), "debug", "100", "1"}),
                                     RunEnv(runs[i].scenario, log), dir_));
  }
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    const ProcessResult result = FinishProcess(processes[i]);
    EXPECT_EQ(result.status, 0) << i;
    EXPECT_EQ(result.output, runs[i].answer) << i;
    const auto calls = SrunCalls("srun." + std::to_string(i) + ".log");
    EXPECT_FALSE(calls.empty()) << i;
    for (const auto& call : calls) EXPECT_EQ(call.args.at(2), "--nodelist=n" + std::to_string(i));
  }
}

}  // namespace
}  // namespace wallprobe
