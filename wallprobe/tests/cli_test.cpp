// Runs the wallprobe program against a scripted scheduler client: the fake
// srun and a logging date wrapper in fixtures/bin come first on PATH.

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"

namespace wallprobe {
namespace {

using testing::EnvironmentWithout;
using testing::FinishProcess;
using testing::MakeTestDirectory;
using testing::Process;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProcess;
using testing::SplitNulItems;
using testing::StartProcess;

using Env = std::vector<std::string>;

struct SrunCall {
  std::string time_format;  // SLURM_TIME_FORMAT as srun saw it
  std::vector<std::string> args;
};

// The names in /tmp that a query's temporary file could have.
std::set<std::string> QueryFilesInTmp() {
  std::set<std::string> names;
  DIR* dir = opendir("/tmp");
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with("now.") || name.starts_with("sched.")) names.insert(name);
  }
  closedir(dir);
  return names;
}

std::vector<std::vector<std::string>> ReadCalls(const std::string& log) {
  std::vector<std::vector<std::string>> calls;
  const auto items = SplitNulItems(ReadFile(log));
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t count = std::stoul(items[i]);
    calls.emplace_back(items.begin() + static_cast<long>(i) + 1,
                       items.begin() + static_cast<long>(i + 1 + count));
    i += 1 + count;
  }
  return calls;
}

std::vector<SrunCall> ReadSrunCalls(const std::string& log) {
  std::vector<SrunCall> calls;
  const auto items = SplitNulItems(ReadFile(log));
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t count = std::stoul(items[i]);
    calls.push_back(
        {items[i + 1],
         {items.begin() + static_cast<long>(i) + 2, items.begin() + static_cast<long>(i + 2 + count)}});
    i += 2 + count;
  }
  return calls;
}

// The --time= texts of the calls, in order.
std::vector<std::string> TrialTimes(const std::vector<SrunCall>& calls) {
  std::vector<std::string> times;
  for (const auto& call : calls) {
    for (const auto& arg : call.args) {
      if (arg.starts_with("--time=")) times.push_back(arg.substr(7));
    }
  }
  return times;
}

std::vector<std::string> SrunArgs(const std::string& node_list, const std::string& partition,
                                  const std::string& tasks, const std::string& time) {
  return {"--test-only",       "--nodes=1",     "--nodelist=" + node_list, "--partition=" + partition,
          "--ntasks=" + tasks, "--time=" + time};
}

class WallprobeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTestDirectory();
    files_before_ = QueryFilesInTmp();
  }

  // Every now.*/sched.* name that appeared during the test must be gone.
  // A name that is still there may belong to a concurrent run elsewhere, so
  // it gets a few seconds to go away; one left behind by wallprobe never does.
  void TearDown() override {
    std::set<std::string> left;
    for (int attempt = 0; attempt < 50; ++attempt) {
      left.clear();
      for (const auto& name : QueryFilesInTmp()) {
        if (!files_before_.contains(name)) left.insert(name);
      }
      if (left.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const auto& name : left) ADD_FAILURE() << "left behind: /tmp/" << name;
    std::filesystem::remove_all(dir_);
  }

  // The environment of a run: the fixtures first on PATH, logs in the test
  // directory (or `log_name` there), no scenario unless `extra` sets one.
  Env RunEnv(const Env& extra, const std::string& log_name = "srun.log") const {
    Env env = EnvironmentWithout({"PATH", "SLURM_TIME_FORMAT", "FAKE_SRUN_MODE", "FAKE_SRUN_THRESHOLD",
                                  "FAKE_SRUN_LATE", "FAKE_SRUN_START", "FAKE_SRUN_LOG", "FAKE_DATE_LOG",
                                  "FAKE_RM_LOG", "FAKE_RM_IGNORE"});
    env.push_back(std::string("PATH=") + FAKE_BIN_DIR + ":/usr/bin:/bin");
    env.push_back("FAKE_SRUN_LOG=" + dir_ + "/" + log_name);
    env.push_back("FAKE_DATE_LOG=" + dir_ + "/date.log");
    env.push_back("FAKE_RM_LOG=" + dir_ + "/rm.log");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {WALLPROBE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  ProcessResult Run(const std::vector<std::string>& args, const Env& extra) {
    return RunProcess(Argv(args), RunEnv(extra), dir_);
  }

  std::vector<SrunCall> SrunCalls(const std::string& log_name = "srun.log") const {
    return ReadSrunCalls(dir_ + "/" + log_name);
  }
  std::vector<std::vector<std::string>> DateCalls() const { return ReadCalls(dir_ + "/date.log"); }
  std::vector<std::vector<std::string>> RmCalls() const { return ReadCalls(dir_ + "/rm.log"); }

  std::string dir_;
  std::set<std::string> files_before_;
};

TEST_F(WallprobeRun, AnswersAndTrialSequences) {
  const struct {
    std::vector<std::string> args;
    Env scenario;
    std::string answer;
    std::vector<std::string> trials;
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
      {{"n1", "debug", "90061", "1"}, {"FAKE_SRUN_THRESHOLD=90061"}, "INFINITE\n", {"25:01:01"}},
      {{"n1", "debug", "360000", "1"}, {"FAKE_SRUN_THRESHOLD=0"}, "UNAVAILABLE\n", {"100:00:00", "00:00:01"}},
      {{"n1", "debug", "100", "1"}, {"FAKE_SRUN_MODE=garbage"}, "INFINITE\n", {"00:01:40"}},
      // srun rejects a negative time limit, an unreadable answer.
      {{"n1", "debug", "-5", "1"}, {"FAKE_SRUN_THRESHOLD=37"}, "INFINITE\n", {"-00:00:05"}},
      {{"n1", "debug", "100", "1"}, {"FAKE_SRUN_MODE=empty"}, "INFINITE\n", {"00:01:40"}},
      {{"n1", "debug", "5", "1"}, {"FAKE_SRUN_MODE=allocation"}, "INFINITE\n", {"00:00:05"}},
      {{"n1", "debug", "100", "1"}, {"FAKE_SRUN_MODE=allocation"}, "UNAVAILABLE\n", {"00:01:40", "00:00:01"}},
  };
  for (const auto& c : cases) {
    const std::string label = c.args[2] + " " + c.scenario[0];
    std::filesystem::remove(dir_ + "/srun.log");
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
  ASSERT_EQ(calls.size(), 7U);
  for (const auto& call : calls) EXPECT_EQ(call.time_format, "standard");
  EXPECT_EQ(calls[0].args, SrunArgs("n[1-2]", "debug", "3", "00:01:40"));
  EXPECT_EQ(calls[6].args, SrunArgs("n[1-2]", "debug", "3", "00:00:40"));

  // The clock read, its conversion, then one conversion per trial.
  const auto dates = DateCalls();
  ASSERT_EQ(dates.size(), 9U);
  EXPECT_EQ(dates[0], (std::vector<std::string>{"+%FT%H:%M:%S"}));
  for (std::size_t i = 1; i < dates.size(); ++i) {
    ASSERT_EQ(dates[i].size(), 2U);
    EXPECT_TRUE(dates[i][0].starts_with("--date=20")) << dates[i][0];
    EXPECT_EQ(dates[i][1], "+%s");
  }
}

TEST_F(WallprobeRun, RunsNoDateOnAllocationFailureOrEmptyAnswer) {
  for (const std::string mode : {"allocation", "empty"}) {
    std::filesystem::remove(dir_ + "/date.log");
    EXPECT_EQ(Run({"n1", "debug", "5", "1"}, {"FAKE_SRUN_MODE=" + mode}).output, "INFINITE\n");
    EXPECT_EQ(DateCalls().size(), 2U) << mode;  // the clock read alone
  }
  // An unreadable answer is handed to date, which cannot convert it.
  std::filesystem::remove(dir_ + "/date.log");
  EXPECT_EQ(Run({"n1", "debug", "5", "1"}, {"FAKE_SRUN_MODE=garbage"}).output, "INFINITE\n");
  const auto dates = DateCalls();
  ASSERT_EQ(dates.size(), 3U);
  EXPECT_EQ(dates[2], (std::vector<std::string>{"--date=srun:", "+%s"}));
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
    std::filesystem::remove(dir_ + "/srun.log");
    const ProcessResult result = Run({text, text + "p", "100", "1"}, {"FAKE_SRUN_THRESHOLD=37"});
    // A sed command broken by the node list would leave no answer, and the
    // probe would print INFINITE.
    EXPECT_EQ(result.output, "00:00:00:40\n") << text;
    const auto calls = SrunCalls();
    ASSERT_EQ(calls.size(), 7U) << text;
    EXPECT_EQ(calls[0].args, SrunArgs(text, text + "p", "1", "00:01:40")) << text;
    EXPECT_FALSE(std::filesystem::exists(canary)) << text;
  }
}

TEST_F(WallprobeRun, RemovesEachTemporaryFileWithRmOrWithoutIt) {
  for (const Env& rm_scenario : {Env{}, Env{"FAKE_RM_IGNORE=1"}}) {
    std::filesystem::remove(dir_ + "/rm.log");
    Env scenario = {"FAKE_SRUN_THRESHOLD=37"};
    scenario.insert(scenario.end(), rm_scenario.begin(), rm_scenario.end());
    EXPECT_EQ(Run({"n1", "debug", "100", "1"}, scenario).output, "00:00:00:40\n");

    // One file for the clock, one per trial, each its own and each removed.
    const auto removals = RmCalls();
    ASSERT_EQ(removals.size(), 8U);
    std::set<std::string> paths;
    for (std::size_t i = 0; i < removals.size(); ++i) {
      ASSERT_EQ(removals[i].size(), 2U);
      EXPECT_EQ(removals[i][0], "-f");
      EXPECT_TRUE(removals[i][1].starts_with(i == 0 ? "/tmp/now." : "/tmp/sched.")) << removals[i][1];
      EXPECT_FALSE(std::filesystem::exists(removals[i][1])) << removals[i][1];
      paths.insert(removals[i][1]);
    }
    EXPECT_EQ(paths.size(), 8U);
  }
}

TEST_F(WallprobeRun, FewerThanFourArgumentsPrintUsageAndRunNothing) {
  const std::vector<std::string> all = {"n1", "debug", "100"};
  for (std::size_t n = 0; n <= all.size(); ++n) {
    const ProcessResult result =
        Run({all.begin(), all.begin() + static_cast<long>(n)}, {"FAKE_SRUN_THRESHOLD=37"});
    EXPECT_EQ(result.status, 255) << n;
    EXPECT_EQ(result.output,
              "Insufficient command-line arguments\n"
              "Usage: wallprobe NODELIST PARTITION WALLTIME NTASKS [TOLERANCE]\n")
        << n;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/srun.log"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log"));
}

TEST_F(WallprobeRun, ConcurrentRunsKeepTheirOwnAnswers) {
  const struct {
    Env scenario;
    std::string wall_time;
    std::string answer;
    std::size_t trials;
  } runs[] = {
      {{"FAKE_SRUN_THRESHOLD=37"}, "100", "00:00:00:40\n", 7},
      {{"FAKE_SRUN_THRESHOLD=80"}, "100", "00:00:01:18\n", 7},
      {{"FAKE_SRUN_THRESHOLD=10"}, "100", "00:00:00:10\n", 7},
      {{"FAKE_SRUN_MODE=allocation"}, "5", "INFINITE\n", 1},
  };
  std::vector<Process> processes;
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    // The number is named first: GCC 12 at -O3 warns (falsely) about
    // "literal" + std::to_string(i), where the temporary is prepended to.
    const std::string number = std::to_string(i);
    const std::string log = "srun." + number + ".log";
    processes.push_back(StartProcess(Argv({"n" + number, "debug", runs[i].wall_time, "1"}),
                                     RunEnv(runs[i].scenario, log), dir_));
  }
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    const ProcessResult result = FinishProcess(processes[i]);
    EXPECT_EQ(result.status, 0) << i;
    EXPECT_EQ(result.output, runs[i].answer) << i;
    const std::string number = std::to_string(i);
    const auto calls = SrunCalls("srun." + number + ".log");
    EXPECT_EQ(calls.size(), runs[i].trials) << i;
    for (const auto& call : calls) EXPECT_EQ(call.args.at(2), "--nodelist=n" + number);
  }
}

}  // namespace
}  // namespace wallprobe
