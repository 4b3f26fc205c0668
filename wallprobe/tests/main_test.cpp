// Runs the wallprobe program against a scripted scheduler client: the fake
// srun, sinfo, sacctmgr, date and rm of fixtures/bin come first on PATH, and share one
// fixed clock, so no answer depends on how long a run takes. The fake sinfo
// says the partition is up unless a test says otherwise.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arguments.h"
#include "command_line.h"
#include "private_tmp.h"
#include "run_process.h"
#include "scheduler.h"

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

// `args` of SrunArgs with the job options put before --time=.
Strings WithOptions(Strings args, const Strings& options) {
  args.insert(args.end() - 1, options.begin(), options.end());
  return args;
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

// Whether the process is gone or a zombie, within a few seconds.
bool HasEnded(int pid) {
  for (int i = 0; i < 100; ++i) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto state = stat.rfind(") ");
    if (stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z')) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Runs `argv` with its standard output on a pipe whose reader has gone, and
// SIGPIPE and SIGXFSZ at their default actions; waits for it.
void RunWithBrokenPipeOutput(const Strings& argv, const Env& env, const std::string& cwd) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (const auto& var : env) vars.push_back(const_cast<char*>(var.c_str()));
  vars.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[1]);
  ASSERT_EQ(error, 0) << std::strerror(error);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The process group of a process, from /proc; -1 when it is gone.
int GroupOf(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto after_name = stat.rfind(") ");
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string state;
  int parent = 0;
  int group = -1;
  fields >> state >> parent >> group;
  return group;
}

// The processes of a process group that have not ended.
std::vector<int> LiveMembers(int group) {
  std::vector<int> live;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile("/proc/" + name + "/stat");
    const auto state = stat.rfind(") ");
    if (state != std::string::npos && stat[state + 2] != 'Z' && GroupOf(std::stoi(name)) == group) {
      live.push_back(std::stoi(name));
    }
  }
  return live;
}

// Texts that a shell would take for more than one literal word, or run:
// quotes, separators, substitutions, a line feed, an option's dash. Each
// case that passes a text on to srun adds the texts of its own.
Strings ShellHostileTexts(const std::string& canary) {
  return {"'",
          "a;touch " + canary,
          "a|touch " + canary,
          "$(touch " + canary + ")",
          "`touch " + canary + "`",
          "';touch " + canary + ";'",
          "x\ntouch " + canary,
          "-n1"};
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
    Env env = EnvironmentWithout({"PATH",
                                  "TZ",
                                  "SLURM_TIME_FORMAT",
                                  "FAKE_CLOCK",
                                  "FAKE_SRUN_THRESHOLD",
                                  "FAKE_SRUN_LATE",
                                  "FAKE_SRUN_OVER",
                                  "FAKE_SRUN_BEFORE",
                                  "FAKE_SRUN_TEXT",
                                  "FAKE_SRUN_START",
                                  "FAKE_SRUN_JUNK_MB",
                                  "FAKE_SRUN_SECONDS",
                                  "FAKE_SRUN_QUEUED",
                                  "FAKE_SRUN_MODE",
                                  "FAKE_SRUN_PIDFILE",
                                  "FAKE_SRUN_FILL",
                                  "FAKE_SRUN_LOG",
                                  "FAKE_SRUN_FORM",
                                  "FAKE_SRUN_CLUSTER",
                                  "FAKE_SRUN_PREEMPTS",
                                  "FAKE_SINFO_TEXT",
                                  "FAKE_SINFO_ERROR",
                                  "FAKE_SINFO_STATUS",
                                  "FAKE_SINFO_LOG",
                                  "FAKE_SACCTMGR_ASSOC",
                                  "FAKE_SACCTMGR_QOS",
                                  "FAKE_SACCTMGR_ACCOUNTS",
                                  "FAKE_SACCTMGR_STATUS",
                                  "FAKE_SACCTMGR_LOG",
                                  "FAKE_DATE_LOG",
                                  "FAKE_RM_LOG",
                                  "FAKE_RM_IGNORE",
                                  "FAKE_ENV_LOG"});
    env.push_back(std::string("PATH=") + testing::kFakeBinDir + ":/usr/bin:/bin");
    env.push_back("FAKE_CLOCK=" + dir_ + "/clock");
    env.push_back("FAKE_SRUN_LOG=" + dir_ + "/" + srun_log);
    env.push_back("FAKE_DATE_LOG=" + dir_ + "/date.log");
    env.push_back("FAKE_RM_LOG=" + dir_ + "/rm.log");
    env.push_back("FAKE_SINFO_LOG=" + dir_ + "/sinfo.log");
    env.push_back("FAKE_SACCTMGR_LOG=" + dir_ + "/sacctmgr.log");
    for (const auto& item : extra) {
      const std::string name = item.substr(0, item.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(item);
    }
    return env;
  }

  // A directory for PATH that holds the fixtures' srun, sinfo, sacctmgr, date and rm
  // and the system's sed, less the one named `missing`.
  std::string ToolsWithout(const std::string& missing) const {
    std::string dir = dir_ + "/tools-without-" + missing;
    std::filesystem::create_directory(dir);
    const std::string sed = std::filesystem::exists("/usr/bin/sed") ? "/usr/bin/sed" : "/bin/sed";
    const std::pair<std::string, std::string> tools[] = {
        {"srun", std::string(testing::kFakeBinDir) + "/srun"},
        {"sinfo", std::string(testing::kFakeBinDir) + "/sinfo"},
        {"sacctmgr", std::string(testing::kFakeBinDir) + "/sacctmgr"},
        {"date", std::string(testing::kFakeBinDir) + "/date"},
        {"rm", std::string(testing::kFakeBinDir) + "/rm"},
        {"sed", sed}};
    for (const auto& [name, target] : tools) {
      if (name != missing) std::filesystem::create_symlink(target, dir + "/" + name);
    }
    return dir;
  }

  static Strings Argv(const Strings& args) {
    Strings argv = {testing::kWallprobe};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // Runs the probe with fresh logs.
  ProcessResult Run(const Strings& args, const Env& extra) {
    for (const char* log : {"/srun.log", "/sinfo.log", "/sacctmgr.log", "/date.log", "/rm.log"}) {
      std::filesystem::remove(dir_ + log);
    }
    return RunProcess(Argv(args), RunEnv(extra), dir_);
  }

  std::vector<Call> SrunCalls(const std::string& log = "srun.log") const {
    return ReadCalls(dir_ + "/" + log, 2);
  }
  std::vector<Call> DateCalls() const { return ReadCalls(dir_ + "/date.log", 1); }
  std::vector<Call> RmCalls() const { return ReadCalls(dir_ + "/rm.log", 0); }
  std::vector<Call> SinfoCalls() const { return ReadCalls(dir_ + "/sinfo.log", 0); }
  std::vector<Call> SacctmgrCalls() const { return ReadCalls(dir_ + "/sacctmgr.log", 0); }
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
      // srun's wall-time texts: hours not reduced to days.
      {{"n1", "debug", "61", "1"}, {"FAKE_SRUN_THRESHOLD=61"}, "INFINITE\n", {"00:01:01"}},
      {{"n1", "debug", "3600", "1"}, {"FAKE_SRUN_THRESHOLD=3600"}, "INFINITE\n", {"01:00:00"}},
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

// Inside a job the caller's environment holds the job's own shape, which
// srun reads as options for every trial (and sinfo its own variables): no
// variable of the scheduler clients reaches a command but those that say
// which cluster to ask.
TEST_F(WallprobeRun, TheCallersJobDoesNotReachTheCommands) {
  const Strings cluster = {"SLURM_CLUSTERS=ci", "SLURM_CONF=/etc/slurm/other.conf"};
  Env scenario = {"SLURM_CPUS_PER_TASK=2",     "SLURM_MEM_PER_NODE=1500",
                  "SLURM_TRES_PER_TASK=cpu:2", "SLURM_JOB_ID=77",
                  "SLURM_EXCLUSIVE=user",      "SLURM_NTASKS=4",
                  "SRUN_CPUS_PER_TASK=2",      "SLURMD_DEBUG=2",
                  "SINFO_PARTITION=other",     "SLURM_TIME_FORMAT=relative",
                  "FAKE_SRUN_THRESHOLD=37",    "FAKE_ENV_LOG=" + dir_ + "/env.log"};
  scenario.insert(scenario.end(), cluster.begin(), cluster.end());
  const ProcessResult result = Run({"n1", "debug", "100", "1"}, scenario);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "00:00:00:40\n");

  // Each call: its command's name, then what it saw.
  std::vector<Strings> calls;
  for (const auto& item : SplitNulItems(ReadFile(dir_ + "/env.log"))) {
    if (item == "srun" || item == "sinfo") {
      calls.push_back({item});
    } else {
      ASSERT_FALSE(calls.empty()) << item;
      calls.back().push_back(item);
    }
  }
  ASSERT_EQ(calls.size(), 8U);  // sinfo, then seven trials
  for (auto& call : calls) {
    std::sort(call.begin() + 1, call.end());
    Strings expected = {call[0]};
    expected.insert(expected.end(), cluster.begin(), cluster.end());
    if (call[0] == "srun") expected.emplace_back("SLURM_TIME_FORMAT=standard");
    EXPECT_EQ(call, expected);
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
  // Empty, or a prefix of srun's own "nodes n1" text: the deletion must not
  // glue the start time to what follows it; and what a node list may hold.
  const Strings own = {"", "node", "n 1", "n'1", "n\"1", "a&touch " + canary, "n*", "n[1-2].x^$/\\*"};
  Strings texts = ShellHostileTexts(canary);
  texts.insert(texts.end(), own.begin(), own.end());
  // An unquoted --nodelist=n* or --partition=n* would expand to these.
  std::ofstream(dir_ + "/--nodelist=n-glob").put('x');
  std::ofstream(dir_ + "/--partition=n-glob").put('x');

  for (const auto& text : texts) {
    // Two trials: the full 5 s, late, then one second, which starts now.
    const ProcessResult result = Run({text, text + "p", "5", "1"}, {"FAKE_SRUN_THRESHOLD=1"});
    // A sed command broken by the node list would leave no start to read.
    EXPECT_EQ(result.output, "00:00:00:01\n") << text;
    const auto calls = SrunCalls();
    ASSERT_EQ(calls.size(), 2U) << text;
    EXPECT_EQ(calls[0].args, SrunArgs(text, text + "p", "1", "00:00:05")) << text;
    EXPECT_EQ(calls[1].args, SrunArgs(text, text + "p", "1", "00:00:01")) << text;
    const auto sinfo_calls = SinfoCalls();
    ASSERT_EQ(sinfo_calls.size(), 1U) << text;
    EXPECT_EQ(sinfo_calls[0].args, (Strings{"--noheader", "--partition=" + text + "p", "--format=%R %a %l"}))
        << text;
    EXPECT_FALSE(std::filesystem::exists(canary)) << text;
  }
}

// Each job option reaches every trial as one argument, as it was given,
// before --time= and in a fixed order; --nodes replaces the count of 1.
TEST_F(WallprobeRun, JobOptionsReachEveryTrialUnchanged) {
  const Strings all = {
      "--mem=4G",         "--mem-per-cpu=100M", "--cpus-per-task=2", "--gres=gpu:2",        "--gpus=1",
      "--constraint=a&b", "--qos=high",         "--account=phys",    "--reservation=maint", "--exclusive"};
  const struct {
    Strings options;
    std::string nodes;
    Strings srun_options;
  } cases[] = {
      {{"--mem=4G"}, "--nodes=1", {"--mem=4G"}},
      {{"--mem", "4G"}, "--nodes=1", {"--mem=4G"}},
      {{"--gres=gpu:2", "--gres=gpu:1"}, "--nodes=1", {"--gres=gpu:1"}},
      {{"--exclusive"}, "--nodes=1", {"--exclusive"}},
      {{"--nodes=2"}, "--nodes=2", {}},
      {{"--nodes", "16", "--qos=low"}, "--nodes=16", {"--qos=low"}},
      // Given in the opposite order, passed on in the fixed one.
      {{"--exclusive", "--reservation=maint", "--account=phys", "--qos=high", "--constraint=a&b", "--gpus=1",
        "--gres=gpu:2", "--cpus-per-task=2", "--mem-per-cpu=100M", "--mem=4G", "--nodes=3"},
       "--nodes=3",
       all},
  };
  for (const auto& c : cases) {
    Strings args = c.options;
    args.insert(args.end(), {"n1", "debug", "100", "1"});
    const ProcessResult result = Run(args, {"FAKE_SRUN_THRESHOLD=37"});
    EXPECT_EQ(result.status, 0) << c.options[0];
    EXPECT_EQ(result.output, "00:00:00:40\n") << c.options[0];
    const auto calls = SrunCalls();
    const Strings times = TrialTimes(calls);
    ASSERT_EQ(times.size(), 7U) << c.options[0];
    for (std::size_t i = 0; i < calls.size(); ++i) {
      Strings expected = WithOptions(SrunArgs("n1", "debug", "1", times[i]), c.srun_options);
      expected[1] = c.nodes;
      EXPECT_EQ(calls[i].args, expected) << c.options[0] << " trial " << i;
    }
  }
}

TEST_F(WallprobeRun, HostileJobOptionValuesStayOneLiteralArgument) {
  const std::string canary = dir_ + "/canary";
  Strings texts = ShellHostileTexts(canary);
  texts.insert(texts.end(), {"two words", "it's 'q'", "\"q\"", "m*", "\\"});
  // An unquoted --mem=m* would expand to this.
  std::ofstream(dir_ + "/--mem=m-glob").put('x');
  const Strings names = {"mem",        "mem-per-cpu", "cpus-per-task", "gres",       "gpus",
                         "constraint", "qos",         "account",       "reservation"};
  for (const auto& text : texts) {
    Strings args;
    Strings srun_options;
    for (const auto& name : names) {
      args.push_back("--" + name + "=" + text);
      srun_options.push_back("--" + name + "=" + text);
    }
    args.insert(args.end(), {"n1", "debug", "5", "1"});
    const ProcessResult result = Run(args, {"FAKE_SRUN_THRESHOLD=1"});
    EXPECT_EQ(result.output, "00:00:00:01\n") << text;
    const auto calls = SrunCalls();
    ASSERT_EQ(calls.size(), 2U) << text;
    EXPECT_EQ(calls[0].args, WithOptions(SrunArgs("n1", "debug", "1", "00:00:05"), srun_options)) << text;
    EXPECT_EQ(calls[1].args, WithOptions(SrunArgs("n1", "debug", "1", "00:00:01"), srun_options)) << text;
    EXPECT_FALSE(std::filesystem::exists(canary)) << text;
  }
}

// An option the scheduler refuses, or a name in it that the scheduler does
// not know, ends the run after the first trial with srun's own words.
TEST_F(WallprobeRun, AJobOptionSrunRefusesEndsTheRunWithStatusTwo) {
  const struct {
    std::string option;
    std::string srun_text;
  } cases[] = {
      {"--mem=lots", "srun: error: Invalid --mem specification"},
      {"--gres=tpu:1",
       "srun: error: Invalid generic resource (gres) specification\nallocation failure: No error"},
      {"--gres=tpu:1", "allocation failure: Invalid generic resource (gres) specification"},
      {"--gres=tpu:1",
       "srun: error: Unable to allocate resources: Invalid generic resource (gres) specification"},
      {"--constraint=nosuch", "allocation failure: Invalid feature specification"},
      {"--reservation=nosuch", "allocation failure: Requested reservation is invalid"},
      {"--reservation=theirs", "allocation failure: Access denied to requested reservation"},
      {"--qos=nosuch", "allocation failure: Invalid qos specification"},
      {"--account=nosuch", "allocation failure: Invalid account or account/partition combination specified"},
  };
  for (const auto& c : cases) {
    const ProcessResult result =
        Run({c.option, "n1", "debug", "100", "1"}, {"FAKE_SRUN_TEXT=" + c.srun_text + "\n"});
    EXPECT_EQ(result.status, 2) << c.srun_text;
    EXPECT_EQ(result.output, "wallprobe: no answer from the scheduler: " +
                                 c.srun_text.substr(0, c.srun_text.find('\n')) + "\n");
    EXPECT_EQ(SrunCalls().size(), 1U) << c.srun_text;
  }
}

// A request no node can ever hold and a busy node both read UNAVAILABLE;
// --json tells them apart by the scheduler's own words for the one-second
// trial: its refusal line, or the start it gave.
TEST_F(WallprobeRun, JsonCarriesTheSchedulersReason) {
  const struct {
    Env scenario;
    std::string reason;
  } cases[] = {
      {{"FAKE_SRUN_TEXT=allocation failure: Requested node configuration is not available\n"},
       "\"allocation failure: Requested node configuration is not available\""},
      {{"FAKE_SRUN_THRESHOLD=0", "FAKE_SRUN_LATE=1800"}, "\"start at 2026-12-16T18:14:07 UTC\""},
      {{"FAKE_SRUN_THRESHOLD=100"}, "null"},
      // A window: what the shortest trial that did not start now was told.
      {{"FAKE_SRUN_THRESHOLD=37",
        "FAKE_SRUN_OVER=srun: error: QOSMaxWallDurationPerJobLimit\nallocation "
        "failure: Job violates accounting/QOS policy\n"},
       "\"allocation failure: Job violates accounting/QOS policy\""},
  };
  for (const auto& c : cases) {
    const ProcessResult plain = Run({"n1", "debug", "100", "1"}, c.scenario);
    const ProcessResult json = Run({"--json", "n1", "debug", "100", "1"}, c.scenario);
    EXPECT_EQ(json.status, 0) << c.reason;
    EXPECT_TRUE(json.output.ends_with(", \"reason\": " + c.reason + "}\n")) << json.output;
    EXPECT_TRUE(
        json.output.starts_with("{\"answer\": \"" + plain.output.substr(0, plain.output.size() - 1) + "\""))
        << json.output;
  }
}

// The empty NODELIST asks about any node of the partition: srun gets
// --nodelist= with nothing after it, and its answer ("... on nodes n2 in
// partition pair") is read as for a named node.
TEST_F(WallprobeRun, AnEmptyNodeListAsksAboutAnyNodeOfThePartition) {
  const ProcessResult result =
      Run({"--mem=4G", "--gres=gpu:2", "", "pair", "100", "1"}, {"FAKE_SRUN_THRESHOLD=37"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "00:00:00:40\n");
  const auto calls = SrunCalls();
  ASSERT_EQ(calls.size(), 7U);
  EXPECT_EQ(calls[0].args, WithOptions(SrunArgs("", "pair", "1", "00:01:40"), {"--mem=4G", "--gres=gpu:2"}));
}

// Newer releases word the start line differently: "... to start at T[ on
// cluster C] a using ...", and a job that would preempt others gets a second
// line. The answer and the trials are those of the classic line.
TEST_F(WallprobeRun, NewerStartMessagesGiveTheSameAnswer) {
  const Env window = {"FAKE_SRUN_THRESHOLD=37"};
  const ProcessResult classic = Run({"n1", "debug", "100", "1"}, window);
  ASSERT_EQ(classic.output, "00:00:00:40\n");
  const Strings classic_trials = TrialTimes(SrunCalls());
  for (const Env& form : {Env{"FAKE_SRUN_FORM=new"}, Env{"FAKE_SRUN_FORM=new", "FAKE_SRUN_CLUSTER=ci"},
                          Env{"FAKE_SRUN_FORM=new", "FAKE_SRUN_CLUSTER=ci", "FAKE_SRUN_PREEMPTS=77,78"},
                          Env{"FAKE_SRUN_FORM=new", "FAKE_SRUN_PREEMPTS=77"}}) {
    Env scenario = window;
    scenario.insert(scenario.end(), form.begin(), form.end());
    const ProcessResult result = Run({"n1", "debug", "100", "1"}, scenario);
    EXPECT_EQ(result.status, 0) << form.back();
    EXPECT_EQ(result.output, classic.output) << form.back();
    EXPECT_EQ(TrialTimes(SrunCalls()), classic_trials) << form.back();
  }
}

// What python's json module reads back from a file that must hold one
// line: each key, then its value ("s:" and the UTF-8 of a string, "n:" and
// a number), every item ended by a NUL byte; python's complaint otherwise.
std::string ReadBackJson(const std::string& path, const std::string& cwd) {
  const char* const script =
      "import json, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "if data.count(b'\\n') != 1 or not data.endswith(b'\\n'): sys.exit('not one line')\n"
      "for key, value in json.loads(data.decode('utf-8')).items():\n"
      "    text = 's:' + value if isinstance(value, str) else 'n:' + json.dumps(value)\n"
      "    sys.stdout.buffer.write(key.encode() + b'\\0' + text.encode() + b'\\0')\n";
  return RunProcess({"/usr/bin/python3", "-c", script, path}, {"PATH=/usr/bin:/bin"}, cwd).output;
}

// The answer, what the search learned and the names, read back whole by a
// standard JSON reader, whatever bytes the names hold (a byte that is not
// UTF-8 comes back as U+FFFD).
TEST_F(WallprobeRun, JsonAnswersReadBackWhole) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 to read JSON back";
  const auto items = [](const std::string& answer, const std::string& seconds, const std::string& starts_now,
                        const std::string& trials, const std::string& partition, const std::string& node_list,
                        const std::string& reason = "n:null") {
    return std::string("answer") + '\0' + "s:" + answer + '\0' + "seconds" + '\0' + "n:" + seconds + '\0' +
           "starts_now_seconds" + '\0' + "n:" + starts_now + '\0' + "trials" + '\0' + "n:" + trials + '\0' +
           "partition" + '\0' + "s:" + partition + '\0' + "nodelist" + '\0' + "s:" + node_list + '\0' +
           "limit" + '\0' + "n:null" + '\0' + "unchecked" + '\0' + "n:null" + '\0' + "reason" + '\0' +
           reason + '\0';
  };
  const std::string hostile = "p\"\\'\n\t$(x) \x01\x7f/";
  const struct {
    Strings args;
    Env scenario;
    std::string read_back;
  } cases[] = {
      {{"--json", "n1", "debug", "100", "1"},
       {"FAKE_SRUN_THRESHOLD=37"},
       items("00:00:00:40", "40", "37", "7", "debug", "n1", "s:start at 2026-12-16T18:44:07 UTC")},
      {{"--json", "n1", "debug", "100", "1"},
       {"FAKE_SRUN_THRESHOLD=100"},
       items("INFINITE", "100", "100", "1", "debug", "n1")},
      {{"--json", "n1", "debug", "100", "1"},
       {"FAKE_SRUN_TEXT=allocation failure: Requested node configuration is not available\n"},
       items("UNAVAILABLE", "0", "0", "2", "debug", "n1",
             "s:allocation failure: Requested node configuration is not available")},
      // Closed: no trial at all.
      {{"--json", "n1", "debug", "100", "1"},
       {"FAKE_SINFO_TEXT=debug down infinite\n"},
       items("UNAVAILABLE", "0", "0", "0", "debug", "n1",
             "s:partition closed (sinfo: down, drain or inactive)")},
      {{"--json", "n\xc3\xbc\xe2\x82\xac", hostile, "100", "1"},
       {"FAKE_SRUN_THRESHOLD=100", "FAKE_SINFO_TEXT=x up infinite\n"},
       items("INFINITE", "100", "100", "1", hostile, "n\xc3\xbc\xe2\x82\xac")},
      {{"--json", "n\xff\xc3", "debug\xed\xa0\x80", "100", "1"},
       {"FAKE_SRUN_THRESHOLD=100", "FAKE_SINFO_TEXT=x up infinite\n"},
       items("INFINITE", "100", "100", "1", "debug\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
             "n\xef\xbf\xbd\xef\xbf\xbd")},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.args, c.scenario);
    EXPECT_EQ(result.status, 0) << result.output;
    std::ofstream(dir_ + "/answer.json", std::ios::binary) << result.output;
    EXPECT_EQ(ReadBackJson(dir_ + "/answer.json", dir_), c.read_back) << result.output;
  }
}

// With --json, what is no answer stays as it is without it.
TEST_F(WallprobeRun, JsonLeavesFailuresAsTheyAre) {
  const ProcessResult no_answer =
      Run({"--json", "n1", "nosuch", "100", "1"},
          {"FAKE_SRUN_TEXT=srun: error: Unable to allocate resources: Invalid partition name specified\n"});
  EXPECT_EQ(no_answer.status, 2);
  EXPECT_EQ(
      no_answer.output,
      "wallprobe: no answer from the scheduler: srun: error: Unable to allocate resources: Invalid partition "
      "name specified\n");
  const ProcessResult usage = Run({"--json", "n1", "debug", "0", "1"}, {});
  EXPECT_EQ(usage.status, 255);
  EXPECT_EQ(usage.output,
            "WALLTIME must be a whole number of seconds, at least 1\n" + std::string(kUsageLine));
}

// The partition's state is read once, before the first trial: a partition
// that takes no new jobs is UNAVAILABLE without asking srun (which would say
// "start now" for a partition that is down). Anything else, sinfo missing or
// failing included, leaves the answer to the trials.
TEST_F(WallprobeRun, APartitionThatTakesNoJobsIsUnavailableWithoutATrial) {
  const struct {
    Env scenario;
    std::string answer;
  } cases[] = {
      {{"FAKE_SINFO_TEXT=debug down infinite\n"}, "UNAVAILABLE\n"},
      {{"FAKE_SINFO_TEXT=debug inactive infinite\n"}, "UNAVAILABLE\n"},
      {{"FAKE_SINFO_TEXT=debug inact infinite\n"}, "UNAVAILABLE\n"},
      {{"FAKE_SINFO_TEXT=debug drain 1-00:00:00\n"}, "UNAVAILABLE\n"},
      {{"FAKE_SINFO_TEXT= \tdebug down infinite  \n\n"}, "UNAVAILABLE\n"},
      {{"FAKE_SINFO_TEXT=debug down infinite"}, "UNAVAILABLE\n"},
      // A list of partitions: closed only when all of them are.
      {{"FAKE_SINFO_TEXT=a down infinite\nb drain infinite\nc inactive infinite\n"}, "UNAVAILABLE\n"},
      {{"FAKE_SINFO_TEXT=a down infinite\ndebug up infinite\n"}, "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=debug up infinite\na inactive infinite\n"}, "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=debug up infinite\n"}, "00:00:00:40\n"},
      // Nothing usable.
      {{"FAKE_SINFO_TEXT="}, "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=down\n"}, "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=debug down up infinite\n"}, "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=debug DOWN infinite\n"}, "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=CLUSTER: ci\ndebug down infinite\n"}, "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=debug down infinite\nsinfo: error: x\n"}, "00:00:00:40\n"},
      // A failing sinfo is not believed, whatever it printed.
      {{"FAKE_SINFO_TEXT=debug down infinite\n", "FAKE_SINFO_STATUS=1", "FAKE_SINFO_ERROR=sinfo: error: x\n"},
       "00:00:00:40\n"},
      {{"FAKE_SINFO_TEXT=debug down infinite\n", "PATH=" + ToolsWithout("sinfo")}, "00:00:00:40\n"},
  };
  for (const auto& c : cases) {
    Env scenario = c.scenario;
    scenario.push_back("FAKE_SRUN_THRESHOLD=37");
    const std::string label = c.scenario.back();
    const ProcessResult result = Run({"n1", "debug", "100", "1"}, scenario);
    EXPECT_EQ(result.status, 0) << label;
    EXPECT_EQ(result.output, c.answer) << label;
    EXPECT_EQ(SrunCalls().size(), c.answer == "UNAVAILABLE\n" ? 0U : 7U) << label;
    EXPECT_EQ(testing::TmpEntries(), Strings{}) << label;
    if (label.starts_with("PATH=")) continue;
    const auto sinfo_calls = SinfoCalls();
    ASSERT_EQ(sinfo_calls.size(), 1U) << label;
    EXPECT_EQ(sinfo_calls[0].args, (Strings{"--noheader", "--partition=debug", "--format=%R %a %l"}))
        << label;
  }
}

// With SLURM's default EnforcePartLimits=NO srun starts a trial longer than
// the partition's MaxTime now, while a real job of that length pends for
// ever: the answer never passes MaxTime (for a list, the longest of its
// open partitions). A partition list is asked about its open partitions
// alone: srun, asked with a closed one, may name it ("... in partition
// downp") for a job that would never start there. Where the MaxTime cannot
// be read, the answer is the trials' alone, and says so.
TEST_F(WallprobeRun, NeverPassesTheMaxTimeOfTheOpenPartitions) {
  const struct {
    std::string partition;
    std::string sinfo;
    std::string walltime;
    std::string answer;
    std::string json_tail;
    Strings trials;
    std::string srun_partition;
  } cases[] = {
      {"short",
       "short up 30:00\n",
       "3600",
       "00:00:30:00",
       "\"limit\": \"partition MaxTime\", \"unchecked\": null, ",
       {"00:30:00"},
       "short"},
      {"debug",
       "debug up 1-00:00:00\n",
       "172800",
       "01:00:00:00",
       "\"limit\": \"partition MaxTime\", \"unchecked\": null, ",
       {"24:00:00"},
       "debug"},
      {"long",
       "long up 100-00:00:00\n",
       "86400",
       "INFINITE",
       "\"limit\": null, \"unchecked\": null, ",
       {"24:00:00"},
       "long"},
      {"debug",
       "debug up infinite\n",
       "86400",
       "INFINITE",
       "\"limit\": null, \"unchecked\": null, ",
       {"24:00:00"},
       "debug"},
      {"short",
       "short up 1:00:00\n",
       "3600",
       "INFINITE",
       "\"limit\": null, \"unchecked\": null, ",
       {"01:00:00"},
       "short"},
      // The longest of the open partitions; a closed one is left out.
      {"short,debug",
       "short up 30:00\ndebug up 1:00:00\n",
       "7200",
       "00:01:00:00",
       "\"limit\": \"partition MaxTime\", \"unchecked\": null, ",
       {"01:00:00"},
       "short,debug"},
      {"downp,pair",
       "downp down infinite\npair up 45:00\n",
       "7200",
       "00:00:45:00",
       "\"limit\": \"partition MaxTime\", \"unchecked\": null, ",
       {"00:45:00"},
       "pair"},
      {"downp,pair,nosuch",
       "downp down infinite\npair up infinite\n",
       "7200",
       "INFINITE",
       "\"limit\": null, \"unchecked\": null, ",
       {"02:00:00"},
       "pair,nosuch"},
      // Not read: the trials decide, and the answer says so.
      {"debug",
       "debug up soon\n",
       "7200",
       "INFINITE",
       "\"limit\": null, \"unchecked\": \"partition MaxTime (sinfo gave a time limit that is none)\", ",
       {"02:00:00"},
       "debug"},
      {"debug",
       "",
       "7200",
       "INFINITE",
       "\"limit\": null, \"unchecked\": \"partition MaxTime (sinfo printed no partition it knows)\", ",
       {"02:00:00"},
       "debug"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run({"--json", "n1", c.partition, c.walltime, "1"},
                                     {"FAKE_SRUN_THRESHOLD=999999", "FAKE_SINFO_TEXT=" + c.sinfo});
    EXPECT_EQ(result.status, 0) << c.sinfo;
    EXPECT_TRUE(result.output.starts_with("{\"answer\": \"" + c.answer + "\"")) << result.output;
    EXPECT_NE(result.output.find(c.json_tail + "\"reason\": "), std::string::npos) << result.output;
    const auto calls = SrunCalls();
    EXPECT_EQ(TrialTimes(calls), c.trials) << c.sinfo;
    for (const auto& call : calls) EXPECT_EQ(call.args.at(3), "--partition=" + c.srun_partition) << c.sinfo;
    // Without --json: the same answer, the documented line.
    const ProcessResult plain = Run({"n1", c.partition, c.walltime, "1"},
                                    {"FAKE_SRUN_THRESHOLD=999999", "FAKE_SINFO_TEXT=" + c.sinfo});
    EXPECT_EQ(plain.output, c.answer + "\n") << c.sinfo;
  }
  // A window below MaxTime is found as before.
  const ProcessResult window =
      Run({"n1", "short", "3600", "1"}, {"FAKE_SRUN_THRESHOLD=600", "FAKE_SINFO_TEXT=short up 30:00\n"});
  EXPECT_EQ(window.output, "00:00:10:00\n");
  EXPECT_EQ(TrialTimes(SrunCalls()).front(), "00:30:00");
}

// A QOS or association MaxWall without DenyOnLimit leaves a longer job
// pending for ever while srun starts its trial now: the answer never
// passes the MaxWall that SLURM applies, the QOS's where it has one, else
// the association's (inherited, as sacctmgr shows it). Where the limits
// cannot be read, the trials decide, and the answer says so.
TEST_F(WallprobeRun, NeverPassesTheMaxWallOfTheJobsQosOrAssociation) {
  const std::string lim = "lim|ci|lim||00:15:00||normal,soft|||\n";
  const std::string soft = "normal||||||\nsoft|00:20:00|||||\n";
  const struct {
    Strings options;
    Env scenario;
    std::string answer;
    std::string json_tail;
  } cases[] = {
      {{}, {}, "INFINITE", "\"limit\": null, \"unchecked\": null, "},
      // The default account's association, its MaxWall in each of sacctmgr's forms.
      {{},
       {"FAKE_SACCTMGR_ASSOC=" + lim},
       "00:00:15:00",
       "\"limit\": \"association MaxWall\", \"unchecked\": null, "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||15:00||normal|||\n"},
       "00:00:15:00",
       "\"limit\": \"association MaxWall\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||1:00:00||normal|||\n"},
       "00:01:00:00",
       "\"limit\": \"association MaxWall\", "},
      {{"--account=b"},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||||normal|||\na|ci|b||1-00:00:00||normal|||\n"},
       "INFINITE",
       "\"limit\": null, \"unchecked\": null, "},
      // Another account than the default one: its own association.
      {{"--account=other"},
       {"FAKE_SACCTMGR_ASSOC=" + lim + "lim|ci|other||||normal|||\n"},
       "INFINITE",
       "\"limit\": null, \"unchecked\": null, "},
      // The QOS asked for: its MaxWall takes the association's place, longer or shorter.
      {{"--qos=soft"},
       {"FAKE_SACCTMGR_ASSOC=" + lim, "FAKE_SACCTMGR_QOS=" + soft},
       "00:00:20:00",
       "\"limit\": \"QOS MaxWall\", \"unchecked\": null, "},
      {{"--qos=soft"},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||1:00:00||normal|||\n", "FAKE_SACCTMGR_QOS=" + soft},
       "00:00:20:00",
       "\"limit\": \"QOS MaxWall\", "},
      // A QOS without MaxWall leaves the association's.
      {{"--qos=normal"},
       {"FAKE_SACCTMGR_ASSOC=" + lim, "FAKE_SACCTMGR_QOS=" + soft},
       "00:00:15:00",
       "\"limit\": \"association MaxWall\", "},
      // No QOS asked: the association's default QOS, else its only one.
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a|||soft|normal,soft|||\n", "FAKE_SACCTMGR_QOS=" + soft},
       "00:00:20:00",
       "\"limit\": \"QOS MaxWall\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||||soft|||\n", "FAKE_SACCTMGR_QOS=" + soft},
       "00:00:20:00",
       "\"limit\": \"QOS MaxWall\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||||normal,soft|||\n", "FAKE_SACCTMGR_QOS=" + soft},
       "INFINITE",
       "\"limit\": null, "},
      // An association of the partition wins over the account's.
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||00:15:00||normal|||\na|ci|a|debug|00:30:00||normal|||\n"},
       "00:00:30:00",
       "\"limit\": \"association MaxWall\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a|other|00:30:00||normal|||\na|ci|a||00:15:00||normal|||\n"},
       "00:00:15:00",
       "\"limit\": \"association MaxWall\", "},
      // The partition's MaxTime, when shorter, is what caps.
      {{},
       {"FAKE_SACCTMGR_ASSOC=" + lim, "FAKE_SINFO_TEXT=debug up 10:00\n"},
       "00:00:10:00",
       "\"limit\": \"partition MaxTime\", \"unchecked\": null, "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=" + lim, "FAKE_SINFO_TEXT=debug up 30:00\n"},
       "00:00:15:00",
       "\"limit\": \"association MaxWall\", "},
      // Not read: the trials decide, and the answer says so.
      {{},
       {"FAKE_SACCTMGR_STATUS=1"},
       "INFINITE",
       "\"limit\": null, \"unchecked\": \"QOS and association limits (sacctmgr failed)\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC="},
       "INFINITE",
       "\"limit\": null, \"unchecked\": \"QOS and association limits (sacctmgr lists no association of this "
       "user)\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|ci|a||soon||normal|||\n"},
       "INFINITE",
       "\"unchecked\": \"QOS and association limits (sacctmgr printed a line that is no association or "
       "QOS)\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=sacctmgr: error: x\n"},
       "INFINITE",
       "\"unchecked\": \"QOS and association limits (sacctmgr printed a line that is no association or "
       "QOS)\", "},
      {{},
       {"FAKE_SACCTMGR_ASSOC=a|c1|a||00:15:00||normal|||\na|c2|a||||normal|||\n"},
       "INFINITE",
       "\"limit\": null, \"unchecked\": \"QOS and association limits (sacctmgr lists associations of "
       "several "
       "clusters)\", "},
  };
  for (const auto& c : cases) {
    Strings args = c.options;
    args.insert(args.end(), {"--json", "n1", "debug", "7200", "1"});
    Env scenario = c.scenario;
    scenario.push_back("FAKE_SRUN_THRESHOLD=999999");
    const std::string label = c.scenario.empty() ? "default" : c.scenario[0];
    const ProcessResult result = Run(args, scenario);
    EXPECT_EQ(result.status, 0) << label;
    EXPECT_TRUE(result.output.starts_with("{\"answer\": \"" + c.answer + "\"")) << label << result.output;
    EXPECT_NE(result.output.find(c.json_tail), std::string::npos) << label << result.output;
    // Asked once each: the user's associations, the QOSs, the accounts.
    const auto calls = SacctmgrCalls();
    ASSERT_EQ(calls.size(), c.scenario.size() == 1 && c.scenario[0] == "FAKE_SACCTMGR_STATUS=1" ? 1U : 3U)
        << label;
    const Strings show_user = {"--noheader", "--parsable2", "show", "user"};
    EXPECT_TRUE(std::equal(show_user.begin(), show_user.end(), calls[0].args.begin())) << label;
    EXPECT_EQ(calls[0].args.back(),
              "format=DefaultAccount,Cluster,Account,Partition,MaxWall,DefaultQOS,QOS,GrpTRES,MaxTRES,"
              "MaxTRESPerNode");
    if (calls.size() == 3) {
      EXPECT_EQ(
          calls[1].args,
          (Strings{"--noheader", "--parsable2", "show", "qos",
                   "format=Name,MaxWall,GrpTRES,MaxTRES,MaxTRESPerNode,MaxTRESPerUser,MaxTRESPerAccount"}));
      EXPECT_EQ(calls[2].args, (Strings{"--noheader", "--parsable2", "show", "assoc", "where",
                                        "user=", "format=Cluster,Account,ParentName,GrpTRES"}));
    }
    // Without --json: the same answer, the documented line.
    args.erase(std::find(args.begin(), args.end(), "--json"));
    EXPECT_EQ(Run(args, scenario).output, c.answer + "\n") << label;
  }
  // A partition list: the longest MaxWall of its partitions, none when
  // one of them has none.
  const std::pair<std::string, std::string> lists[] = {
      {"a|ci|a|short|00:30:00||normal|||\na|ci|a||00:15:00||normal|||\n", "00:00:30:00\n"},
      {"a|ci|a|short|||normal|||\na|ci|a||00:15:00||normal|||\n", "INFINITE\n"},
  };
  for (const auto& [associations, answer] : lists) {
    EXPECT_EQ(Run({"n1", "debug,short", "7200", "1"},
                  {"FAKE_SRUN_THRESHOLD=999999", "FAKE_SACCTMGR_ASSOC=" + associations})
                  .output,
              answer)
        << associations;
  }
}

// A job that a resource limit of its QOS or association chain refuses by
// its size alone never starts, while srun starts its trial now: it is
// UNAVAILABLE without a trial, and --json names the limit. Only what the
// options make certain is compared; a job within every limit is probed.
TEST_F(WallprobeRun, AResourceLimitTheJobAloneExceedsIsUnavailable) {
  const std::string accounts =
      "FAKE_SACCTMGR_ACCOUNTS=ci|root||\nci|parent|root|cpu=3,mem=3000M\nci|acct|parent|\n";
  const auto assoc = [](const std::string& limits) {
    return "FAKE_SACCTMGR_ASSOC=acct|ci|acct||||normal|" + limits + "\n";
  };
  const struct {
    Strings options;
    std::string ntasks;
    Env scenario;
    std::string limit;  // empty: not refused
  } cases[] = {
      // The user's association, the account, an account above it.
      {{}, "2", {assoc("cpu=1||")}, "association GrpTRES cpu=1"},
      {{}, "1", {assoc("cpu=1||")}, ""},
      {{"--cpus-per-task=2"}, "1", {assoc("cpu=1||")}, "association GrpTRES cpu=1"},
      {{}, "2", {"FAKE_SACCTMGR_ACCOUNTS=ci|root||\nci|acct|root|cpu=1\n"}, "association GrpTRES cpu=1"},
      {{}, "4", {accounts}, "association GrpTRES cpu=3"},
      {{}, "3", {accounts}, ""},
      {{"--mem-per-cpu=1G"}, "3", {accounts}, "association GrpTRES mem=3000M"},
      {{"--mem=1000M", "--nodes=3"}, "3", {accounts}, ""},
      {{"--mem=1001M", "--nodes=3"}, "3", {accounts}, "association GrpTRES mem=3000M"},
      // --mem=0 is all of a node's memory, which no option tells.
      {{"--mem=0"}, "3", {accounts}, ""},
      // Per job and per node, inherited onto the user's association.
      {{"--nodes=2"}, "2", {assoc("|cpu=2,node=1|")}, "association MaxTRES node=1"},
      {{}, "3", {assoc("|cpu=2,node=1|")}, "association MaxTRES cpu=2"},
      {{"--mem=600M"}, "1", {assoc("||mem=500M")}, "association MaxTRESPerNode mem=500M"},
      {{"--mem=500M"}, "1", {assoc("||mem=500M")}, ""},
      {{"--mem-per-cpu=300M"}, "2", {assoc("||mem=500M")}, "association MaxTRESPerNode mem=500M"},
      {{"--mem-per-cpu=300M", "--nodes=2"}, "2", {assoc("||mem=500M")}, ""},
      // A per-job limit of the QOS takes the place of the association's
      // for the same resource, higher or lower; the others still hold.
      {{}, "3", {assoc("|cpu=2,node=1|"), "FAKE_SACCTMGR_QOS=normal|||cpu=8|||\n"}, ""},
      {{},
       "3",
       {assoc("|cpu=2,node=1|"), "FAKE_SACCTMGR_QOS=normal|||mem=1G|||\n"},
       "association MaxTRES cpu=2"},
      {{"--nodes=2"},
       "2",
       {assoc("|cpu=2,node=1|"), "FAKE_SACCTMGR_QOS=normal|||cpu=8|||\n"},
       "association MaxTRES node=1"},
      {{}, "3", {assoc("|cpu=8|"), "FAKE_SACCTMGR_QOS=normal|||cpu=2|||\n"}, "QOS MaxTRES cpu=2"},
      {{"--mem=600M"}, "1", {assoc("||mem=500M"), "FAKE_SACCTMGR_QOS=normal||||mem=1G||\n"}, ""},
      {{"--mem=600M"},
       "1",
       {assoc("||mem=500M"), "FAKE_SACCTMGR_QOS=normal|||mem=1G|||\n"},
       "association MaxTRESPerNode mem=500M"},
      // The job's QOS.
      {{"--gres=gpu:2"},
       "1",
       {"FAKE_SACCTMGR_QOS=normal||||||gres/gpu=1\n"},
       "QOS MaxTRESPerAccount gres/gpu=1"},
      {{"--gpus=a100:2"},
       "1",
       {"FAKE_SACCTMGR_QOS=normal|||gres/gpu:a100=1|||\n"},
       "QOS MaxTRES gres/gpu:a100=1"},
      {{"--gpus=v100:2"}, "1", {"FAKE_SACCTMGR_QOS=normal|||gres/gpu:a100=1|||\n"}, ""},
      {{"--gpus=1"}, "1", {"FAKE_SACCTMGR_QOS=normal||||||gres/gpu=1\n"}, ""},
      {{"--qos=small"}, "2", {"FAKE_SACCTMGR_QOS=normal||||||\nsmall||cpu=1||||\n"}, "QOS GrpTRES cpu=1"},
      {{"--qos=small", "--nodes=2"},
       "2",
       {"FAKE_SACCTMGR_QOS=small|||||node=1|\n"},
       "QOS MaxTRESPerUser node=1"},
      {{}, "9", {"FAKE_SACCTMGR_QOS=normal|||cpu=9,billing=1|||\n"}, ""},
      {{"--nodes=2"}, "9", {"FAKE_SACCTMGR_QOS=normal||||cpu=4||\n"}, "QOS MaxTRESPerNode cpu=4"},
      // What srun must judge is not compared.
      {{"--cpus-per-task=two"}, "2", {assoc("cpu=1||")}, ""},
      {{}, "2", {assoc("cpu=x,energy=1||")}, ""},
  };
  for (const auto& c : cases) {
    Strings args = c.options;
    args.insert(args.end(), {"--json", "n1", "debug", "7200", c.ntasks});
    Env scenario = c.scenario;
    scenario.push_back("FAKE_SRUN_THRESHOLD=999999");
    const std::string label = c.scenario[0] + " " + c.ntasks + (c.options.empty() ? "" : " " + c.options[0]);
    const ProcessResult result = Run(args, scenario);
    EXPECT_EQ(result.status, 0) << label;
    if (c.limit.empty()) {
      EXPECT_TRUE(result.output.starts_with("{\"answer\": \"INFINITE\"")) << label << result.output;
      EXPECT_NE(result.output.find("\"limit\": null, \"unchecked\": null, "), std::string::npos)
          << label << result.output;
      continue;
    }
    EXPECT_EQ(result.output,
              "{\"answer\": \"UNAVAILABLE\", \"seconds\": 0, \"starts_now_seconds\": 0, \"trials\": 0, "
              "\"partition\": \"debug\", \"nodelist\": \"n1\", \"limit\": \"" +
                  c.limit + "\", \"unchecked\": null, \"reason\": \"the job exceeds " + c.limit +
                  " (sacctmgr)\"}\n")
        << label;
    EXPECT_EQ(SrunCalls().size(), 0U) << label;
    args.erase(std::find(args.begin(), args.end(), "--json"));
    EXPECT_EQ(Run(args, scenario).output, "UNAVAILABLE\n") << label;
  }
  // A partition list is refused only when the job is over a limit in each
  // of its partitions.
  const std::string two =
      "FAKE_SACCTMGR_ASSOC=acct|ci|acct|debug|||normal|cpu=1||\nacct|ci|acct|short|||normal|";
  EXPECT_EQ(Run({"n1", "debug,short", "7200", "2"}, {"FAKE_SRUN_THRESHOLD=999999", two + "||\n"}).output,
            "INFINITE\n");
  EXPECT_EQ(Run({"n1", "debug,short", "7200", "2"}, {"FAKE_SRUN_THRESHOLD=999999", two + "|cpu=1|\n"}).output,
            "UNAVAILABLE\n");
  // The accounts not read: the rest is still compared, and the answer says
  // what was not.
  for (const std::string& listing : {std::string("ci|acct\n"), std::string("ci|a|b|c|d\n")}) {
    const ProcessResult result = Run({"--json", "n1", "debug", "7200", "2"},
                                     {"FAKE_SRUN_THRESHOLD=999999", "FAKE_SACCTMGR_ACCOUNTS=" + listing});
    EXPECT_NE(result.output.find("\"unchecked\": \"GrpTRES of the accounts (sacctmgr printed a line that is "
                                 "no account)\""),
              std::string::npos)
        << result.output;
  }
}

// An sinfo that never finishes is ended after the timeout, with what it
// started, and the trials decide.
TEST_F(WallprobeRun, AnSinfoThatDoesNotFinishLeavesTheAnswerToTheTrials) {
  const std::string pids = dir_ + "/hung.pids";
  const std::string tools = ToolsWithout("sinfo");
  std::ofstream(tools + "/sinfo") << "#!/bin/sh\nsleep 300 &\necho $$ $! >> \"" << pids << "\"\nwait\n";
  std::filesystem::permissions(tools + "/sinfo", std::filesystem::perms::owner_all);
  const ProcessResult result = Run({"--timeout=1", "n1", "debug", "100", "1"},
                                   {"FAKE_SRUN_THRESHOLD=37", "PATH=" + tools + ":/usr/bin:/bin"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "00:00:00:40\n");
  std::istringstream hung(ReadFile(pids));
  int pid = 0;
  int count = 0;
  for (; hung >> pid; ++count) EXPECT_TRUE(HasEnded(pid)) << "left running: " << pid;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(testing::TmpEntries(), Strings{});
}

TEST_F(WallprobeRun, HelpAndVersionPrintAndRunNothing) {
  for (const Strings& args : {Strings{"--help"}, Strings{"--timeout=5", "--help", "--bogus"},
                              Strings{"--help", "n1", "debug", "100", "1"}}) {
    const ProcessResult help = Run(args, {"FAKE_SRUN_THRESHOLD=37"});
    EXPECT_EQ(help.status, 0) << args.size();
    EXPECT_TRUE(help.output.starts_with(kUsageLine)) << help.output;
    for (const char* option :
         {"\n  --nodes=N ", "\n  --mem=SIZE ", "\n  --mem-per-cpu=SIZE ", "\n  --cpus-per-task=N ",
          "\n  --gres=LIST ", "\n  --gpus=[TYPE:]N ", "\n  --constraint=LIST ", "\n  --qos=QOS ",
          "\n  --account=ACCOUNT ", "\n  --reservation=NAME ", "\n  --exclusive ", "\n  --json ",
          "\n  --timeout=SECONDS ", "\n  --help ", "\n  --version "}) {
      EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/srun.log"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log"));
  }
  const ProcessResult version = Run({"--version"}, {});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "wallprobe (jobtools) " JOBTOOLS_VERSION "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log"));
}

TEST_F(WallprobeRun, ABadOptionPrintsUsageAndRunsNothing) {
  const struct {
    Strings args;
    std::string reason;
  } cases[] = {
      // A malformed option (the reader's messages are tested with it).
      {{"--bogus", "n1", "debug", "100", "1"}, "Unknown option --bogus"},
      {{"--timeout=", "n1", "debug", "100", "1"}, "--timeout must be a whole number of seconds, at least 1"},
      {{"--timeout=0", "n1", "debug", "100", "1"}, "--timeout must be a whole number of seconds, at least 1"},
      {{"--timeout", "-1", "n1", "debug", "100", "1"},
       "--timeout must be a whole number of seconds, at least 1"},
      {{"--timeout= 5", "n1", "debug", "100", "1"},
       "--timeout must be a whole number of seconds, at least 1"},
      {{"--timeout=5s", "n1", "debug", "100", "1"},
       "--timeout must be a whole number of seconds, at least 1"},
      {{"--timeout=5", "n1", "debug", "100"}, "Insufficient command-line arguments"},
      // Job options: srun judges a value, but an empty one asks for nothing
      // (each row of the shape table: arguments_test).
      {{"--gres", "", "n1", "debug", "100", "1"}, "Option --gres needs a value"},
      {{"--nodes=0", "n1", "debug", "100", "1"}, "--nodes must be a whole number from 1 to 2147483647"},
      {{"--nodes=", "n1", "debug", "100", "1"}, "--nodes must be a whole number from 1 to 2147483647"},
      {{"--nodes=1-2", "n1", "debug", "100", "1"}, "--nodes must be a whole number from 1 to 2147483647"},
      {{"--nodes=2147483648", "n1", "debug", "100", "1"},
       "--nodes must be a whole number from 1 to 2147483647"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.args, {"FAKE_SRUN_THRESHOLD=37"});
    EXPECT_EQ(result.status, 255) << c.args[0];
    EXPECT_EQ(result.output, c.reason + "\n" + kUsageLine) << c.args[0];
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/srun.log")) << c.args[0];
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log")) << c.args[0];
  }
}

// Options stand anywhere until "--", which makes every later word an
// operand, so a node list that begins with one dash or two is still a node
// list; an option after the operands counts as one before them.
TEST_F(WallprobeRun, OptionsStandAnywhereUntilDoubleDash) {
  const struct {
    Strings args;
    std::string node_list;
    Strings options;
  } cases[] = {
      {{"--timeout=60", "n1", "debug", "100", "1"}, "n1", {}},
      {{"--timeout", "60", "n1", "debug", "100", "1"}, "n1", {}},
      {{"--", "--n1", "debug", "100", "1"}, "--n1", {}},
      {{"--timeout=60", "--", "--", "debug", "100", "1"}, "--", {}},
      {{"-n1", "debug", "100", "1"}, "-n1", {}},
      {{"n1", "debug", "100", "1", "--timeout=1"}, "n1", {}},
      {{"n1", "debug", "100", "1", "--exclusive"}, "n1", {"--exclusive"}},
      {{"n1", "debug", "100", "1", "10", "--mem=4G"}, "n1", {"--mem=4G"}},
      {{"n1", "--mem", "4G", "debug", "100", "1"}, "n1", {"--mem=4G"}},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.args, {"FAKE_SRUN_THRESHOLD=37"});
    EXPECT_EQ(result.status, 0) << c.args.back();
    EXPECT_EQ(result.output, "00:00:00:40\n") << c.args.back();
    const auto calls = SrunCalls();
    ASSERT_EQ(calls.size(), 7U) << c.args.back();
    for (const auto& call : calls) {
      EXPECT_EQ(call.args, WithOptions(SrunArgs(c.node_list, "debug", "1", TrialTimes({call})[0]), c.options))
          << c.args.back();
    }
  }
  // --json after the operands prints the object.
  const ProcessResult json = Run({"n1", "debug", "100", "1", "--json"}, {"FAKE_SRUN_THRESHOLD=37"});
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(json.output.starts_with("{\"answer\": \"00:00:00:40\", ")) << json.output;
}

// A command that never finishes is ended, with what it started, once the
// timeout has passed: the run stops with status 2 naming it, and leaves
// nothing in /tmp.
TEST_F(WallprobeRun, ACommandThatDoesNotFinishIsEndedAfterTheTimeout) {
  const std::string pids = dir_ + "/hung.pids";
  const struct {
    std::string hangs;
    std::string message;
  } cases[] = {
      {"srun", "wallprobe: no answer from the scheduler: srun did not finish within 1 s\n"},
      {"date", "wallprobe: no time from the clock: date did not finish within 1 s\n"},
      {"rm", "wallprobe: no time from the clock: rm did not finish within 1 s\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(pids);
    // Records its own PID and its child's, then waits for the child.
    const std::string tools = ToolsWithout(c.hangs);
    std::ofstream(tools + "/" + c.hangs)
        << "#!/bin/sh\nsleep 300 &\necho $$ $! >> \"" << pids << "\"\nwait\n";
    std::filesystem::permissions(tools + "/" + c.hangs, std::filesystem::perms::owner_all);
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = Run({"--timeout=1", "n1", "debug", "100", "1"},
                                     {"FAKE_SRUN_THRESHOLD=37", "PATH=" + tools + ":/usr/bin:/bin"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.hangs;
    EXPECT_EQ(result.status, 2) << c.hangs;
    EXPECT_EQ(result.output, c.message);
    std::istringstream hung(ReadFile(pids));
    int pid = 0;
    int count = 0;
    for (; hung >> pid; ++count) EXPECT_TRUE(HasEnded(pid)) << c.hangs << " left running: " << pid;
    EXPECT_EQ(count, 2) << c.hangs;
    EXPECT_EQ(testing::TmpEntries(), Strings{}) << c.hangs;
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
      EXPECT_TRUE(removal.args[1].starts_with("/tmp/now.") || removal.args[1].starts_with("/tmp/state.") ||
                  removal.args[1].starts_with("/tmp/sched.") || removal.args[1].starts_with("/tmp/limits."))
          << removal.args[1];
      EXPECT_TRUE(paths.insert(removal.args[1]).second) << "removed twice: " << removal.args[1];
    }
  }
}

// What cannot be asked: fewer than four arguments, and a WALLTIME or NTASKS
// that reads as less than 1 (a time limit of 0 is no limit to the
// scheduler, and would answer INFINITE).
TEST_F(WallprobeRun, ACommandLineThatCannotBeAskedPrintsUsageAndRunsNothing) {
  const struct {
    Strings args;
    std::string reason;
  } cases[] = {
      {{}, "Insufficient command-line arguments"},
      {{"n1"}, "Insufficient command-line arguments"},
      {{"n1", "debug"}, "Insufficient command-line arguments"},
      {{"n1", "debug", "100"}, "Insufficient command-line arguments"},
      {{"n1", "debug", "0", "1"}, "WALLTIME must be a whole number of seconds, at least 1"},
      {{"n1", "debug", "abc", "1"}, "WALLTIME must be a whole number of seconds, at least 1"},
      {{"n1", "debug", "-5", "1"}, "WALLTIME must be a whole number of seconds, at least 1"},
      {{"n1", "debug", "100", "0"}, "NTASKS must be a whole number, at least 1"},
      {{"n1", "debug", "100", "-3"}, "NTASKS must be a whole number, at least 1"},
      // An unset shell variable: no partition at all.
      {{"n1", "", "100", "1"}, "PARTITION must not be empty"},
      {{"", "", "100", "1"}, "PARTITION must not be empty"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.args, {"FAKE_SRUN_THRESHOLD=37"});
    const std::string label = c.args.empty() ? "" : c.args.back();
    EXPECT_EQ(result.status, 255) << label;
    EXPECT_EQ(result.output, c.reason + "\n" + kUsageLine) << label;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/srun.log")) << label;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log")) << label;
  }
  // The leading digits are still all that is read.
  const ProcessResult padded = Run({"n1", "debug", " 100s", "1"}, {"FAKE_SRUN_THRESHOLD=37"});
  EXPECT_EQ(padded.status, 0);
  EXPECT_EQ(padded.output, "00:00:00:40\n");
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
    // The number is named first: GCC 12 at -O3 warns (falsely) about
    // "literal" + std::to_string(i), where the temporary is prepended to.
    const std::string number = std::to_string(i);
    const std::string log = "srun." + number + ".log";
    processes.push_back(
        StartProcess(Argv({"n" + number, "debug", "100", "1"}), RunEnv(runs[i].scenario, log), dir_));
  }
  for (std::size_t i = 0; i < std::size(runs); ++i) {
    const ProcessResult result = FinishProcess(processes[i]);
    EXPECT_EQ(result.status, 0) << i;
    EXPECT_EQ(result.output, runs[i].answer) << i;
    const std::string number = std::to_string(i);
    const auto calls = SrunCalls("srun." + number + ".log");
    EXPECT_FALSE(calls.empty()) << i;
    for (const auto& call : calls) EXPECT_EQ(call.args.at(2), "--nodelist=n" + number);
  }
}

// Warnings before the start, and failures that mean "cannot be placed",
// wherever they stand in the answer.
TEST_F(WallprobeRun, FindsTheDecidingLineOfTheAnswer) {
  const std::string qos_failure =
      "srun: error: QOSMaxWallDurationPerJobLimit\n"
      "allocation failure: Job violates accounting/QOS policy (job submit limit, user's size and/or time "
      "limits)\n";
  const struct {
    Strings args;
    Env scenario;
    std::string answer;
  } cases[] = {
      {{"n[1-2]", "debug", "100", "1"},
       {"FAKE_SRUN_THRESHOLD=37",
        "FAKE_SRUN_BEFORE=srun: error: Required nodelist includes more nodes than permitted by max-node "
        "count "
        "(2 > 1). Eliminating nodes from the nodelist.\n"},
       "00:00:00:40\n"},
      {{"n1", "debug", "100", "1"},
       {"FAKE_SRUN_THRESHOLD=37", "FAKE_SRUN_BEFORE=srun: warning: one\nsrun: warning: two\n\n"},
       "00:00:00:40\n"},
      // A QOS MaxWall of 20 minutes with DenyOnLimit.
      {{"n1", "debug", "7200", "1"},
       {"FAKE_SRUN_THRESHOLD=1200", "FAKE_SRUN_OVER=" + qos_failure},
       "00:00:19:58\n"},
      // A request that cannot be placed never starts now, however small
      // WALLTIME is against the tolerance.
      {{"n1", "debug", "5", "1"},
       {"FAKE_SRUN_TEXT=allocation failure: Requested node configuration is not available\n"},
       "UNAVAILABLE\n"},
      {{"n1", "debug", "5", "1"},
       {"FAKE_SRUN_TEXT=allocation failure: Requested time limit is invalid (missing or exceeds some "
        "limit)\n"},
       "UNAVAILABLE\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run(c.args, c.scenario);
    EXPECT_EQ(result.status, 0) << c.scenario.back();
    EXPECT_EQ(result.output, c.answer) << c.scenario.back();
  }
}

// No start time and no failure that says the request cannot be placed: a
// message with srun's own first line and status 2, after the first trial.
TEST_F(WallprobeRun, NoUsableAnswerEndsTheRunWithStatusTwo) {
  const struct {
    std::string srun_text;
    std::string message;
  } cases[] = {
      {"srun: error: Unable to allocate resources: Invalid partition name specified\n",
       "srun: error: Unable to allocate resources: Invalid partition name specified"},
      {"srun: error: invalid partition specified: nosuch\nallocation failure: Invalid partition name "
       "specified\n",
       "srun: error: invalid partition specified: nosuch"},
      {"allocation failure: Unable to contact slurm controller (connect failure)\n",
       "allocation failure: Unable to contact slurm controller (connect failure)"},
      {"allocation failure: Socket timed out on send/recv operation\n",
       "allocation failure: Socket timed out on send/recv operation"},
      {"allocation failure: Invalid node name specified\n",
       "allocation failure: Invalid node name specified"},
      // What srun says with no configuration to be found (env -i).
      {"srun: error: resolve_ctls_from_dns_srv: res_nsearch error: Unknown host\n"
       "srun: fatal: Could not establish a configuration source\n",
       "srun: error: resolve_ctls_from_dns_srv: res_nsearch error: Unknown host"},
      {"  \t\n", "no output"},
      {"", "no output"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run({"n1", "debug", "100", "1"}, {"FAKE_SRUN_TEXT=" + c.srun_text});
    EXPECT_EQ(result.status, 2) << c.srun_text;
    EXPECT_EQ(result.output, "wallprobe: no answer from the scheduler: " + c.message + "\n") << c.srun_text;
    EXPECT_EQ(TrialTimes(SrunCalls()), Strings{"00:01:40"}) << c.srun_text;
  }
}

// What srun printed reaches the message as words: a start that date cannot
// convert is named as such, and bytes that are not printable are escaped.
TEST_F(WallprobeRun, MessagesQuoteTheAnswerCleanly) {
  const struct {
    Env scenario;
    std::string message;
  } cases[] = {
      {{"FAKE_SRUN_START=2026-13-45T99:99:99"},
       "date could not convert |2026-13-45T99:99:99|: date printed no time"},
      {{"FAKE_SRUN_TEXT=srun: \\x01\\x1b[31mred\\xff\\xfe\\tend\\r\\n"},
       "srun: \\x01\\x1b[31mred\\xff\\xfe end"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = Run({"n1", "debug", "100", "1"}, c.scenario);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.output, "wallprobe: no answer from the scheduler: " + c.message + "\n");
  }
  const ProcessResult option = Run({"--a\x01\xff=b", "n1", "debug", "100", "1"}, {});
  EXPECT_EQ(option.status, 255);
  EXPECT_EQ(option.output, "Unknown option --a\\x01\\xff\n" + std::string(kUsageLine));
}

TEST_F(WallprobeRun, AMissingCommandEndsTheRunWithStatusTwo) {
  const struct {
    std::string missing;
    std::string message_start;
  } cases[] = {
      {"srun", "wallprobe: no answer from the scheduler: "},
      {"sed", "wallprobe: no answer from the scheduler: "},
      {"date", "wallprobe: no time from the clock: "},
  };
  for (const auto& c : cases) {
    const ProcessResult result =
        Run({"n1", "debug", "100", "1"}, {"FAKE_SRUN_THRESHOLD=37", "PATH=" + ToolsWithout(c.missing)});
    EXPECT_EQ(result.status, 2) << c.missing;
    EXPECT_TRUE(result.output.starts_with(c.message_start)) << c.missing << ": " << result.output;
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << c.missing << ": one line";
    // Asked once at most: no guess is built on a missing tool.
    EXPECT_LE(SrunCalls().size(), 1U) << c.missing;
  }
}

// The answer of a controller that takes 2 s per request (and whose clock
// moves on meanwhile) is the one a fast controller gives: each start is
// compared with the moment its trial was asked, not with the search's start.
TEST_F(WallprobeRun, ASlowControllerGetsTheSameAnswer) {
  // 46 minutes: the eighth trial, 00:45:56, is the first of several late in
  // the search that start now.
  const Env window = {"FAKE_SRUN_THRESHOLD=2760"};
  const ProcessResult fast = Run({"n1", "debug", "3600", "1"}, window);
  const Strings fast_trials = TrialTimes(SrunCalls());
  Env slow_window = window;
  slow_window.push_back("FAKE_SRUN_SECONDS=2");
  const ProcessResult slow = Run({"n1", "debug", "3600", "1"}, slow_window);
  EXPECT_EQ(fast.output, "00:00:45:59\n");
  EXPECT_EQ(slow.output, fast.output);
  EXPECT_EQ(TrialTimes(SrunCalls()), fast_trials);
}

// A controller that takes 12 s to answer, and whose start "now" is its clock
// when it answers: the full wall time starts now, after one trial, however
// long the answer took.
TEST_F(WallprobeRun, ASlowAnswerThatSaysNowIsNow) {
  const ProcessResult result =
      Run({"--json", "n1", "debug", "100", "1"}, {"FAKE_SRUN_THRESHOLD=100", "FAKE_SRUN_QUEUED=12"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      result.output.starts_with("{\"answer\": \"INFINITE\", \"seconds\": 100, \"starts_now_seconds\": 100, "
                                "\"trials\": 1, "))
      << result.output;
}

// The caller's zone leaves daylight saving in the hour the clock stands in:
// 01:10 comes twice. A start one hour away, in the second 01:10, is still an
// hour away.
TEST_F(WallprobeRun, StartsInARepeatedLocalHourAreNotConfused) {
  SetClock(1793509800);  // 2026-11-01T05:10:00Z, 01:10 EDT
  const ProcessResult result =
      Run({"n1", "debug", "100", "1"},
          {"TZ=EST5EDT,M3.2.0,M11.1.0", "FAKE_SRUN_THRESHOLD=0", "FAKE_SRUN_LATE=3600"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "UNAVAILABLE\n");
  for (const auto& call : SrunCalls()) EXPECT_EQ(call.seen[1], "UTC0");
  for (const auto& call : DateCalls()) EXPECT_EQ(call.seen[0], "UTC0");
}

// A huge answer is neither read whole nor fatal: only its start matters. The
// probe gets less address space than the answer's size where no sanitizer
// needs more.
TEST_F(WallprobeRun, AHugeAnswerIsReadOnlyAsFarAsNeeded) {
  std::string limit = "unlimited";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  limit = "65536";  // KiB
#endif
  Strings argv = {
      "/bin/sh", "-c", "ulimit -v " + limit + " && exec \"$0\" \"$@\"", testing::kWallprobe, "n1", "debug",
      "100",     "1"};
  const ProcessResult result =
      RunProcess(argv, RunEnv({"FAKE_SRUN_THRESHOLD=37", "FAKE_SRUN_JUNK_MB=80"}), dir_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "00:00:00:40\n");
}

// The answer reaches no one: standard output closed, a full device, a pipe
// whose reader has gone, a file past the size limit. Each is status 255 with
// the reason on standard error, not a run ended by SIGPIPE or SIGXFSZ (at
// their default actions, as a shell gives them).
TEST_F(WallprobeRun, AnAnswerThatCannotBeWrittenIsAFailure) {
  // Past the limit below, which leaves the queries' small files alone.
  std::ofstream(dir_ + "/big") << std::string(2 << 20, 'x');
  const struct {
    std::string setup;
    std::string redirection;
    std::string reason;
    bool asks_scheduler;
  } cases[] = {
      {"", ">&-", "Bad file descriptor", false},
      {"", ">/dev/full", "No space left on device", true},
      {"", "", "Broken pipe", true},  // the wrapper's own standard output
      {"ulimit -f 1024 && ", ">>big", "File too large", true},
  };
  for (const auto& c : cases) {
    for (const char* file : {"/srun.log", "/date.log", "/rm.log", "/status", "/err"}) {
      std::filesystem::remove(dir_ + file);
    }
    const Strings argv = {"/bin/sh",
                          "-c",
                          c.setup + "\"$0\" \"$@\" " + c.redirection + " 2>err; echo $? >status",
                          testing::kWallprobe,
                          "n1",
                          "debug",
                          "100",
                          "1"};
    RunWithBrokenPipeOutput(argv, RunEnv({"FAKE_SRUN_THRESHOLD=37"}), dir_);
    EXPECT_EQ(ReadFile(dir_ + "/status"), "255\n") << c.reason;
    EXPECT_EQ(ReadFile(dir_ + "/err"), "Can't write standard output: " + c.reason + "\n");
    EXPECT_EQ(std::filesystem::exists(dir_ + "/srun.log"), c.asks_scheduler) << c.reason;
  }
}

// This machine cannot start a command: no process to be had (a user's
// process limit, which root is not held to, so the run is another user's)
// or too few descriptors for the shell. A local failure with the system's
// reason, not a scheduler or a clock that said nothing.
TEST_F(WallprobeRun, ACommandThatCannotBeStartedIsALocalFailure) {
  const struct {
    Strings prefix;
    std::string limit;
    std::string message;
  } cases[] = {
    {{}, "ulimit -n 8", "Can't run sh: Too many open files\n"},
    {{}, "ulimit -n 12", "Can't run sh: Too many open files\n"},
#if !defined(__SANITIZE_ADDRESS__)
    // Where no sanitizer runtime needs threads of its own, which the
    // process limit refuses too.
    {{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"},
     "ulimit -u 1",
     "Can't run sh: Resource temporarily unavailable\n"},
#endif
  };
  for (const auto& c : cases) {
    if (!c.prefix.empty() && (geteuid() != 0 || !std::filesystem::exists(c.prefix[0]))) {
      GTEST_SKIP() << "a process limit binds another user only: needs root and " << c.prefix[0];
    }
    // The other user must reach the program, which is root's alone.
    if (!c.prefix.empty()) {
      for (const char* path : {"/tmp/test-files", testing::kProgramsDir, testing::kWallprobe}) {
        std::filesystem::permissions(path, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
      }
    }
    Strings argv = c.prefix;
    argv.insert(argv.end(), {"/bin/bash", "-c", c.limit + " && exec \"$0\" \"$@\"", testing::kWallprobe, "n1",
                             "debug", "100", "1"});
    const ProcessResult result = RunProcess(argv, RunEnv({"FAKE_SRUN_THRESHOLD=37"}), dir_);
    EXPECT_EQ(result.status, 255) << c.limit;
    EXPECT_EQ(result.output, c.message) << c.limit;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log")) << c.limit;
    EXPECT_EQ(testing::TmpEntries(), Strings{}) << c.limit;
  }
}

// Under a file size limit of 0 no command can write the query's file: a
// local failure that says so, and the file is gone all the same.
TEST_F(WallprobeRun, AFileSizeLimitIsALocalFailure) {
  const Strings argv = {
      "/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" \"$@\" 2>/dev/null", testing::kWallprobe, "n1", "debug",
      "100",     "1"};
  const ProcessResult result = RunProcess(argv, RunEnv({"FAKE_SRUN_THRESHOLD=37"}), dir_);
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(result.output.starts_with("Can't write temporary file /tmp/now.")) << result.output;
  EXPECT_TRUE(result.output.ends_with(": File too large\n")) << result.output;
}

// The node list and partition make the longest argument of all: the whole
// scheduler command line for the shell. Up to the limit it reaches srun
// unchanged; beyond it nothing runs.
TEST_F(WallprobeRun, ANodeListTooLongForOneArgumentIsRefusedBeforeAnythingRuns) {
  // The node list stands twice in the command line, the partition once.
  const std::string node_list(kMaxCommandLine / 2 - 4096, 'n');
  std::size_t fits = 0;
  std::size_t too_long = kMaxCommandLine;
  while (too_long - fits > 1) {
    const std::size_t size = (fits + too_long) / 2;
    (SchedCommandFits({node_list, std::string(size, 'p'), 1, 1, {}}, 100) ? fits : too_long) = size;
  }
  const std::string partition(fits, 'p');
  ASSERT_GT(partition.size(), 0U);

  const ProcessResult longest = Run({node_list, partition, "100", "1"}, {"FAKE_SRUN_THRESHOLD=37"});
  EXPECT_EQ(longest.status, 0);
  EXPECT_EQ(longest.output, "00:00:00:40\n");
  const auto calls = SrunCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].args, SrunArgs(node_list, partition, "1", "00:01:40"));

  for (const Strings& args : {Strings{node_list, partition + "p", "100", "1"},
                              Strings{std::string(20000, '\''), "debug", "100", "1"}}) {
    const ProcessResult refused = Run(args, {"FAKE_SRUN_THRESHOLD=37"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.output, "NODELIST and PARTITION too long for one command line\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/srun.log"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/date.log"));
  }
  // Job options count too: " '--qos=q'" takes the place of ten bytes of the
  // partition, and the line is again the longest that fits.
  const ProcessResult with_option =
      Run({"--qos=q", node_list, partition.substr(0, partition.size() - 10), "100", "1"},
          {"FAKE_SRUN_THRESHOLD=37"});
  EXPECT_EQ(with_option.output, "00:00:00:40\n");
  const ProcessResult refused =
      Run({"--qos=qq", node_list, partition.substr(0, partition.size() - 10), "100", "1"},
          {"FAKE_SRUN_THRESHOLD=37"});
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.output, "NODELIST, PARTITION and the job's options too long for one command line\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/srun.log"));
}

// A /tmp that is full when the clock is read, or becomes full while srun
// answers: the output that cannot be written is an error, not a time of 0.
TEST_F(WallprobeRun, AFullTmpIsALocalFailure) {
  ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=256k"), 0)
      << std::strerror(errno);
  const std::string filler = "/tmp/filler";
  const struct {
    Env scenario;
    std::string message_start;
  } cases[] = {
      {{"FAKE_SRUN_THRESHOLD=37"}, "Can't write temporary file /tmp/now."},
      {{"FAKE_SRUN_THRESHOLD=37", "FAKE_SRUN_FILL=" + filler}, "Can't write temporary file /tmp/sched."},
  };
  for (const auto& c : cases) {
    if (c.scenario.size() == 1) {
      std::ofstream out(filler, std::ios::binary);
      const std::string block(4096, 'x');
      while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    const ProcessResult result = Run({"n1", "debug", "100", "1"}, c.scenario);
    EXPECT_EQ(result.status, 255) << c.message_start;
    EXPECT_TRUE(result.output.starts_with(c.message_start)) << result.output;
    std::filesystem::remove(filler);
    EXPECT_EQ(testing::TmpEntries(), Strings{});
  }
}

// A stop signal sent to the probe alone while srun runs: srun is stopped
// too, the temporary file removed, and the probe ends by that signal. (The
// scripted srun is a bash script, which ignores SIGQUIT: it must be stopped
// all the same.)
TEST_F(WallprobeRun, AStopSignalEndsTheRunAndItsCommands) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    const std::string pid_file = dir_ + "/srun.pid";
    std::filesystem::remove(pid_file);
    const Process probe =
        StartProcess(Argv({"n1", "debug", "100", "1"}),
                     RunEnv({"FAKE_SRUN_MODE=hang", "FAKE_SRUN_PIDFILE=" + pid_file}), dir_);
    std::string srun_pid;
    for (int i = 0; i < 600 && srun_pid.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      srun_pid = ReadFile(pid_file);
    }
    ASSERT_FALSE(srun_pid.empty()) << "srun never started";
    kill(probe.pid, signal);
    const ProcessResult result = FinishProcess(probe);
    EXPECT_EQ(result.status, 128 + signal) << signal;
    EXPECT_EQ(result.output, "") << signal;
    EXPECT_EQ(testing::TmpEntries(), Strings{}) << signal;
    EXPECT_TRUE(HasEnded(std::stoi(srun_pid))) << "srun left running after signal " << signal;
  }
}

// A probe killed by a signal it cannot take takes the commands of its trial
// with it: the shell, srun (and what srun started), the seds. Only the
// trial's temporary file stays, since nothing of the probe is left to remove
// it.
TEST_F(WallprobeRun, TheCommandsOfAKilledProbeEndWithIt) {
  const std::string pid_file = dir_ + "/srun.pid";
  const Process probe = StartProcess(Argv({"n1", "debug", "100", "1"}),
                                     RunEnv({"FAKE_SRUN_MODE=hang", "FAKE_SRUN_PIDFILE=" + pid_file}), dir_);
  std::string srun_pid;
  for (int i = 0; i < 600 && srun_pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    srun_pid = ReadFile(pid_file);
  }
  ASSERT_FALSE(srun_pid.empty()) << "srun never started";
  const int group = GroupOf(std::stoi(srun_pid));
  ASSERT_GT(group, 0);
  // The shell, srun, its sleep and the two seds at least.
  EXPECT_GE(LiveMembers(group).size(), 5U);
  kill(probe.pid, SIGKILL);
  // Not read to its end: what is left of the commands would hold it open.
  close(probe.output_fd);
  int status = 0;
  while (waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::vector<int> live = LiveMembers(group);
  for (int i = 0; i < 100 && !live.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    live = LiveMembers(group);
  }
  EXPECT_EQ(live, std::vector<int>{}) << "left running";
  if (!live.empty()) killpg(group, SIGKILL);

  const Strings left = testing::TmpEntries();
  ASSERT_EQ(left.size(), 1U);
  EXPECT_TRUE(left[0].starts_with("sched.")) << left[0];
  std::filesystem::remove("/tmp/" + left[0]);
}

}  // namespace
}  // namespace wallprobe
