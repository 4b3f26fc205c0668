#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace wallprobe {

namespace {

constexpr int kStopSignalNumbers[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// What the guard of a command's process group is sent when this program
// ends: a signal that nothing else sends it.
constexpr int kGuardSignal = SIGUSR1;

// How long a command is given to end after a stop signal was passed on.
constexpr std::time_t kGraceSeconds = 5;

// Once the shell has ended by a stop signal, what is left of its commands
// (a program that ignores the signal) gets this long before SIGKILL.
constexpr int kLeftoverPolls = 20;
constexpr long kLeftoverPollNanoseconds = 50'000'000;

// Stops what is left of a process group whose shell has ended.
void StopLeftovers(pid_t group) {
  for (int poll = 0; poll < kLeftoverPolls; ++poll) {
    if (killpg(group, 0) != 0 && errno == ESRCH) return;
    const timespec pause{0, kLeftoverPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  killpg(group, SIGKILL);
}

timespec SecondsFromNow(std::int64_t seconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // No wait is longer than a year: a larger timeout is as good as none.
  constexpr std::int64_t kYear = 366LL * 24 * 3600;
  now.tv_sec += static_cast<std::time_t>(seconds < kYear ? seconds : kYear);
  return now;
}

// What is left until `deadline`; a negative tv_sec once it has passed.
timespec Until(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_nsec += 1'000'000'000;
    --left.tv_sec;
  }
  if (left.tv_sec == 0 && left.tv_nsec == 0) left.tv_sec = -1;
  return left;
}

// Starts the guard of a command's process group: a copy of this program
// that leads a new process group, the command's, and waits, all signals
// held, for the death signal the kernel sends when this program ends. It
// then kills its whole group, so that nothing of a command outlives a
// program killed by a signal it cannot take (SIGKILL). Its PID, which is the
// group's; -1 when it cannot be started.
pid_t StartGuard() {
  const pid_t program = getpid();
  const pid_t guard = fork();
  if (guard != 0) {
    if (guard > 0) setpgid(guard, guard);  // also done by the guard: whichever comes first
    return guard;
  }
  setpgid(0, 0);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  prctl(PR_SET_PDEATHSIG, kGuardSignal);
  sigset_t death;
  sigemptyset(&death);
  sigaddset(&death, kGuardSignal);
  // The program may have ended before the death signal was asked for.
  while (getppid() == program) sigwaitinfo(&death, nullptr);
  killpg(0, SIGKILL);
  _exit(0);
}

// The descriptors a command line needs beyond those it is given: the shell
// keeps the ones it redirects at 10 and above, and each pipe takes two.
constexpr int kShellSavedDescriptor = 10;
constexpr int kSpareDescriptors = 4;

// 0 when a command can have the descriptors it needs, else why not: the
// shell would fail at its first redirection and leave nothing to read.
int SpareDescriptorsError() {
  int held[kSpareDescriptors];
  int count = 0;
  int error = 0;
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return errno;
  for (; count < kSpareDescriptors; ++count) {
    held[count] = fcntl(null, F_DUPFD_CLOEXEC, kShellSavedDescriptor);
    if (held[count] < 0) {
      // EINVAL: the limit itself lies at or below the shell's descriptors.
      error = errno == EINVAL ? EMFILE : errno;
      break;
    }
  }
  for (int i = 0; i < count; ++i) close(held[i]);
  close(null);
  return error;
}

// Ends the guard, once its command no longer needs it.
void StopGuard(pid_t guard) {
  kill(guard, SIGKILL);
  while (waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
  }
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignalNumbers) sigaddset(&set, signal);
  return set;
}

bool IsStopSignal(int signal) {
  for (const int stop : kStopSignalNumbers) {
    if (signal == stop) return true;
  }
  return false;
}

// Reaps the child if it has ended; its wait status then goes to `status`.
bool Reaped(pid_t pid, int& status) {
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno == EINTR) continue;
    return got < 0;  // no such child: nothing left to wait for
  }
}

constexpr std::size_t kReadLimit = 64 * 1024;

bool LocalFailure(std::string message, Failure* failure) {
  *failure = {Ending::kLocalFailure, std::move(message), 0};
  return false;
}

}  // namespace

// ---- Quoting

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string SedLiteral(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    switch (c) {
      case '\\':
      case '.':
      case '[':
      case '*':
      case '^':
      case '$':
      case '/':
        pattern += '\\';
        pattern += c;
        break;
      case '\n':
        pattern += "\\n";
        break;
      default:
        pattern += c;
    }
  }
  return pattern;
}

// ---- Running

void HoldStopSignals() {
  // Commands are waited for by their SIGCHLD, which an inherited "ignore"
  // would take away.
  std::signal(SIGCHLD, SIG_DFL);
  const sigset_t set = StopSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

int PendingStopSignal() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return 0;
  for (const int signal : kStopSignalNumbers) {
    if (sigismember(&pending, signal) == 1) return signal;
  }
  return 0;
}

CommandEnd RunCommand(const std::string& command, std::int64_t timeout,
                      const std::vector<std::string>& environment) {
  sigset_t waited = StopSignals();
  sigaddset(&waited, SIGCHLD);
  sigset_t caller_mask;
  sigprocmask(SIG_BLOCK, &waited, &caller_mask);

  // The command starts with no signal blocked and the default action for
  // each one waited for here, and for those this program ignores for itself.
  sigset_t defaults = waited;
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The shell joins the guard's process group, and so does every command it
  // starts.
  const int descriptors_error = SpareDescriptorsError();
  const pid_t group = descriptors_error != 0 ? -1 : StartGuard();
  const int guard_error = descriptors_error != 0 ? descriptors_error : errno;
  posix_spawnattr_setpgroup(&attributes, group);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // Nothing a query runs reads its standard input; it must not stop on, or
  // take input from, the terminal it was started from.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  std::string text = command;
  char* argv[] = {shell, dash_c, text.data(), nullptr};
  std::vector<char*> envp;
  for (const std::string& item : environment) envp.push_back(const_cast<char*>(item.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error =
      group < 0 ? guard_error : posix_spawn(&pid, shell, &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  CommandEnd end;
  end.error = error;
  if (error != 0 && group > 0) StopGuard(group);
  if (error == 0) {
    int status = 0;
    bool reaped = Reaped(pid, status);
    // Until the deadline the command runs; once it is ended (by the timeout
    // or a stop signal), the deadline is the end of its grace.
    bool ending = false;
    timespec deadline = SecondsFromNow(timeout);
    while (!reaped) {
      const timespec left = Until(deadline);
      siginfo_t info{};
      const int signal = left.tv_sec < 0 ? -1 : sigtimedwait(&waited, &info, &left);
      if (signal < 0 && (left.tv_sec < 0 || errno == EAGAIN)) {
        if (ending) {
          killpg(group, SIGKILL);  // the command outlived its grace
        } else {
          end.timed_out = true;
          killpg(group, SIGTERM);
          ending = true;
        }
        deadline = SecondsFromNow(kGraceSeconds);
      } else if (IsStopSignal(signal)) {
        if (end.stop_signal == 0) end.stop_signal = signal;
        killpg(group, signal);
        if (!ending) deadline = SecondsFromNow(kGraceSeconds);
        ending = true;
      }
      reaped = Reaped(pid, status);
    }
    StopGuard(group);
    if (ending) StopLeftovers(group);
    if (WIFEXITED(status)) {
      end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status) && !ending &&
               (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT)) {
      end.stop_signal = WTERMSIG(status);
    }
  }
  sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
  return end;
}

// ---- Temporary files

bool CreateTempFile(std::string_view prefix, TempFile* file, Failure* failure) {
  std::string path = "/tmp/";
  path += prefix;
  path += "XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return LocalFailure(std::string("Can't create temporary file in /tmp: ") + std::strerror(errno), failure);
  *file = {fd, std::string(name.data())};
  return true;
}

bool ReadTempFile(const TempFile& file, std::string* text, Failure* failure) {
  text->assign(kReadLimit, '\0');
  std::size_t size = 0;
  while (size < text->size()) {
    const ssize_t got = pread(file.fd, text->data() + size, text->size() - size, static_cast<off_t>(size));
    if (got < 0) {
      if (errno == EINTR) continue;
      return LocalFailure("Can't read temporary file " + file.path, failure);
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  text->resize(size);
  return true;
}

bool TempFileTakesData(const TempFile& file, Failure* failure) {
  // One byte past a whole block beyond the end needs a new block.
  struct stat info {};
  if (fstat(file.fd, &info) == 0) {
    const off_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
    const off_t offset = (info.st_size / block + 1) * block;
    for (;;) {
      if (pwrite(file.fd, "", 1, offset) == 1) return true;
      if (errno != EINTR) break;
    }
  }
  return LocalFailure("Can't write temporary file " + file.path + ": " + std::strerror(errno), failure);
}

void ReleaseTempFile(const TempFile& file) {
  struct stat mine {};
  struct stat named {};
  if (fstat(file.fd, &mine) == 0 && mine.st_nlink > 0 && lstat(file.path.c_str(), &named) == 0 &&
      named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
    unlink(file.path.c_str());
  }
  close(file.fd);
}

}  // namespace wallprobe
