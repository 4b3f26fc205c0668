// Runs real programs (the shell, printf, env, sleep) through the runner:
// only they can show what reaches a program, and how it is ended.

#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace jobtools {
namespace {

using Strings = std::vector<std::string>;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr char kPath[] = "PATH=/usr/bin:/bin";

// Reads the whole output of a run; stops at kNotRead.
std::string ReadAll(ProgramRun& run) {
  std::string output;
  char buffer[1000];
  for (;;) {
    const std::size_t got = run.Read(buffer, sizeof buffer);
    if (got == 0 || got == ProgramRun::kNotRead) return output;
    output.append(buffer, got);
  }
}

// Whether the process is gone or a zombie, within a few seconds.
bool HasEnded(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t state = line.rfind(") ");
    if (state != std::string::npos && line.compare(state + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A test with a new empty directory of its own, removed at its end.
class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "program-run.XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // An executable script `name` in the directory.
  std::string Script(const std::string& name, const std::string& body, bool executable = true) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(
        path, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    return path;
  }

  std::string dir_;
};

// Every argument reaches the program as it stands, as one argument: no
// shell reads a word, so none of them runs anything.
TEST_F(ProgramRunTest, ArgumentsReachTheProgramUnchangedAndRunNothing) {
  const std::string canary = dir_ + "/canary";
  const Strings texts = {
      "",
      "two words",
      "a;touch " + canary,
      "a|touch " + canary,
      "$(touch " + canary + ")",
      "`touch " + canary + "`",
      "'\"",
      "*",
      "line\ntouch " + canary,
      "$HOME ~ #c",
      "-n",
  };
  Strings argv = {"printf", "%s\\0"};
  std::string expected;
  for (const std::string& text : texts) {
    argv.push_back(text);
    expected += text + '\0';
  }
  ProgramRun run({argv, {kPath}, 60, true});
  EXPECT_EQ(ReadAll(run), expected);
  const ProgramEnd end = run.Finish();
  EXPECT_EQ(end.error, 0);
  EXPECT_EQ(end.status, 0);
  EXPECT_FALSE(std::filesystem::exists(canary));
}

// The program sees the environment it is given and nothing else; its
// standard input is empty.
TEST_F(ProgramRunTest, TheProgramHasOnlyTheGivenEnvironment) {
  setenv("PROGRAM_RUN_TEST_LEAK", "1", 1);
  ProgramRun run({{"/bin/sh", "-c", "env; cat"}, {"A=1", "B=two words"}, 60, true});
  const std::string output = ReadAll(run);
  unsetenv("PROGRAM_RUN_TEST_LEAK");
  EXPECT_EQ(run.Finish().status, 0);
  // The shell adds PWD (and may add SHLVL, _) of its own.
  EXPECT_NE(output.find("A=1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("B=two words\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("PROGRAM_RUN_TEST_LEAK"), std::string::npos) << output;
}

// The program holds standard input, output and error alone: no descriptor
// of this program's reaches it, neither one opened without close-on-exec
// nor one it inherited so, whether or not the run reads its output.
TEST_F(ProgramRunTest, TheProgramHoldsNoDescriptorButTheStandardOnes) {
  const int left_open = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(left_open, 3);
  // The shell's own descriptors above 2, each tried by its built-in test
  // (no child, no descriptor of its own): status 3 when there is one.
  const std::string script =
      "n=3; while [ $n -lt 1024 ]; do if [ -e /proc/$$/fd/$n ]; then printf '%s ' $n >&2; status=3; fi; "
      "n=$((n + 1)); done; exit ${status:-0}";
  for (const bool piped : {false, true}) {
    ProgramRun run({{"/bin/sh", "-c", script}, {kPath}, 60, piped, piped});
    ReadAll(run);
    const ProgramEnd end = run.Finish();
    EXPECT_EQ(end.status, 0) << (piped ? "output and errors read: " + end.errors
                                       : "output and errors its own (listed above)");
  }
  close(left_open);
}

// How a program ended, and what it said on standard error.
TEST_F(ProgramRunTest, TellsTheExitStatusSignalAndErrors) {
  const struct {
    std::string script;
    int status;
    int signal;
    int stop_signal;
    std::string output;
    std::string errors;
  } cases[] = {
      {"echo out; echo 'sacct: error: bad' >&2; exit 0", 0, 0, 0, "out\n", "sacct: error: bad\n"},
      {"echo 'no such user' >&2; exit 1", 1, 0, 0, "", "no such user\n"},
      {"exit 255", 255, 0, 0, "", ""},
      {"kill -USR1 $$", -1, SIGUSR1, 0, "", ""},
      // An interrupt that reached the program alone is a stop all the same.
      {"kill -INT $$", -1, SIGINT, SIGINT, "", ""},
  };
  for (const auto& c : cases) {
    ProgramRun run({{"/bin/sh", "-c", c.script}, {kPath}, 60, true, true});
    EXPECT_EQ(ReadAll(run), c.output) << c.script;
    const ProgramEnd end = run.Finish();
    EXPECT_EQ(end.error, 0) << c.script;
    EXPECT_EQ(end.status, c.status) << c.script;
    EXPECT_EQ(end.signal, c.signal) << c.script;
    EXPECT_EQ(end.stop_signal, c.stop_signal) << c.script;
    EXPECT_FALSE(end.timed_out) << c.script;
    EXPECT_EQ(end.errors, c.errors) << c.script;
    EXPECT_FALSE(end.errors_cut) << c.script;
  }
}

// Standard error is drained while the output is read, so that a program
// that says much there never blocks on it; its start is kept.
TEST_F(ProgramRunTest, KeepsTheStartOfALongStandardError) {
  ProgramRun run(
      {{"/bin/sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; echo done"}, {kPath}, 60, true, true});
  EXPECT_EQ(ReadAll(run), "done\n");
  const ProgramEnd end = run.Finish();
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.errors, std::string(kErrorsKept, 'e'));
  EXPECT_TRUE(end.errors_cut);
}

// A program that is not there is told apart from one that cannot be run;
// a name without a slash is looked for on the PATH the program is given.
TEST_F(ProgramRunTest, TellsAMissingProgramFromOneThatCannotRun) {
  Script("tool", "echo tool ran\n");
  Script("locked", "echo ran\n", false);
  const struct {
    Strings argv;
    Strings environment;
    int error;
    bool not_found;
    std::string output;
  } cases[] = {
      {{"tool"}, {"PATH=/nonexistent:" + dir_}, 0, false, "tool ran\n"},
      {{"tool"}, {kPath}, ENOENT, true, ""},
      {{"no-such-program"}, {"PATH=" + dir_ + ":/usr/bin:/bin"}, ENOENT, true, ""},
      // No PATH: the system's default directories.
      {{"printf", "x"}, {}, 0, false, "x"},
      {{dir_ + "/tool"}, {}, 0, false, "tool ran\n"},
      {{dir_ + "/missing"}, {kPath}, ENOENT, false, ""},
      {{"locked"}, {"PATH=" + dir_}, EACCES, false, ""},
      {{dir_ + "/locked"}, {kPath}, EACCES, false, ""},
      {{dir_}, {kPath}, EACCES, false, ""},
  };
  for (const auto& c : cases) {
    ProgramRun run({c.argv, c.environment, 60, true, true});
    EXPECT_EQ(ReadAll(run), c.output) << c.argv[0];
    const ProgramEnd end = run.Finish();
    EXPECT_EQ(end.error, c.error) << c.argv[0];
    EXPECT_EQ(end.not_found, c.not_found) << c.argv[0];
    EXPECT_EQ(end.status, c.error == 0 ? 0 : -1) << c.argv[0];
  }
}

// The output is read as it comes, not once the program has ended; output
// left unread ends the program instead of waiting for it.
TEST_F(ProgramRunTest, ReadsOutputAsItComesAndEndsAProgramLeftUnread) {
  const auto started = steady_clock::now();
  ProgramRun run({{"/bin/sh", "-c", "echo first; exec sleep 300"}, {kPath}, 600, true});
  char buffer[100];
  const std::size_t got = run.Read(buffer, sizeof buffer);
  ASSERT_NE(got, ProgramRun::kNotRead);
  EXPECT_EQ(std::string(buffer, got), "first\n");
  const ProgramEnd end = run.Finish();
  EXPECT_LT(steady_clock::now() - started, seconds(10));
  EXPECT_TRUE(end.left_unread);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.signal, SIGTERM);
}

// A program that does not finish in time is sent SIGTERM, and SIGKILL when
// it ignores that; what it started goes with it. Output that never ends
// ends the reading.
TEST_F(ProgramRunTest, EndsAProgramThatDoesNotFinishInTime) {
  const std::string pids = dir_ + "/pids";
  const struct {
    std::string script;
    int signal;
    int least_seconds;
  } cases[] = {
      {"sleep 300 & echo $! > " + pids + "; wait", SIGTERM, 1},
      {"trap '' TERM; sleep 300 & echo $! > " + pids + "; wait", SIGKILL, 6},
      {"sleep 300 & echo $! > " + pids + "; yes", SIGTERM, 1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(pids);
    const auto started = steady_clock::now();
    ProgramRun run({{"/bin/sh", "-c", c.script}, {kPath}, 1, true});
    ReadAll(run);
    const ProgramEnd end = run.Finish();
    const auto took = steady_clock::now() - started;
    EXPECT_GE(took, seconds(c.least_seconds)) << c.script;
    EXPECT_LT(took, seconds(c.least_seconds + 5)) << c.script;
    EXPECT_TRUE(end.timed_out) << c.script;
    EXPECT_FALSE(end.left_unread) << c.script;
    EXPECT_EQ(end.signal, c.signal) << c.script;
    EXPECT_EQ(end.status, -1) << c.script;
    std::ifstream pid_file(pids);
    pid_t pid = 0;
    ASSERT_TRUE(pid_file >> pid) << c.script;
    EXPECT_TRUE(HasEnded(pid)) << c.script;
  }
  // Without reading its output too.
  const auto started = steady_clock::now();
  const ProgramEnd end = RunProgram({{"sleep", "300"}, {kPath}, 1});
  EXPECT_LT(steady_clock::now() - started, seconds(5));
  EXPECT_TRUE(end.timed_out);
  EXPECT_EQ(end.signal, SIGTERM);
}

// A stop signal sent to this process while a program runs is taken by the
// run, which passes it on and ends; the caller learns which it was.
TEST_F(ProgramRunTest, AStopSignalIsPassedOnAndTold) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ProgramRun run({{"sleep", "300"}, {kPath}, 600, true});
    kill(getpid(), signal);
    char buffer[100];
    EXPECT_EQ(run.Read(buffer, sizeof buffer), ProgramRun::kNotRead) << signal;
    const ProgramEnd end = run.Finish();
    EXPECT_EQ(end.stop_signal, signal);
    EXPECT_EQ(end.signal, signal);
    EXPECT_FALSE(end.left_unread);
    EXPECT_EQ(PendingStopSignal(), 0);
  }
}

// A caller killed by a signal it cannot take takes its program, and what
// that started, with it.
TEST_F(ProgramRunTest, TheProgramOfAKilledCallerEndsWithIt) {
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    close(report[0]);
    ProgramRun run({{"/bin/sh", "-c", "sleep 300 & echo $! $$; wait"}, {kPath}, 600, true});
    char buffer[100];
    const std::size_t got = run.Read(buffer, sizeof buffer);
    if (got != ProgramRun::kNotRead && write(report[1], buffer, got) < 0) _exit(1);
    close(report[1]);
    pause();
    _exit(0);
  }
  close(report[1]);
  std::string pids;
  char buffer[100];
  // Up to the line feed: the guard, a copy of the caller, holds the pipe open.
  for (ssize_t got;
       pids.find('\n') == std::string::npos && (got = read(report[0], buffer, sizeof buffer)) > 0;) {
    pids.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  kill(caller, SIGKILL);
  waitpid(caller, nullptr, 0);
  const std::size_t blank = pids.find(' ');
  ASSERT_NE(blank, std::string::npos) << pids;
  for (const std::string& pid :
       {pids.substr(0, blank), pids.substr(blank + 1, pids.find('\n') - blank - 1)}) {
    EXPECT_TRUE(HasEnded(std::stoi(pid))) << "left running: " << pid;
  }
}

}  // namespace
}  // namespace jobtools
