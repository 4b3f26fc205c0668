#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace jobtools {

namespace {

constexpr int kStopSignalNumbers[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// What the guard of a program's process group is sent when this program
// ends: a signal that nothing else sends it.
constexpr int kGuardSignal = SIGUSR1;

// How long a program is given to end after SIGTERM or a stop signal.
constexpr std::int64_t kGraceSeconds = 5;

// Once the program has ended by SIGTERM or a stop signal, what is left of
// what it started (a program that ignores the signal) gets this long
// before SIGKILL.
constexpr int kLeftoverPolls = 20;
constexpr long kLeftoverPollNanoseconds = 50'000'000;

constexpr std::int64_t kNanoseconds = 1'000'000'000;

// The PATH searched when the environment sets none.
constexpr char kDefaultPath[] = "/bin:/usr/bin";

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

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNanoseconds + now.tv_nsec;
}

std::int64_t SecondsFromNow(std::int64_t seconds) {
  // No wait is longer than a year: a larger timeout is as good as none.
  constexpr std::int64_t kYear = 366LL * 24 * 3600;
  return Now() + (seconds < 0 ? 0 : seconds < kYear ? seconds : kYear) * kNanoseconds;
}

// Stops what is left of a process group whose program has ended.
void StopLeftovers(pid_t group) {
  for (int poll = 0; poll < kLeftoverPolls; ++poll) {
    if (killpg(group, 0) != 0 && errno == ESRCH) return;
    const timespec pause{0, kLeftoverPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  killpg(group, SIGKILL);
}

// Starts the guard of a program's process group: a copy of this program
// that leads a new process group, the program's, and waits, all signals
// held, for the death signal the kernel sends when this program ends. It
// then kills its whole group, so that nothing of a program outlives a
// caller killed by a signal it cannot take (SIGKILL). Its PID, which is the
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
  // The caller may have ended before the death signal was asked for.
  while (getppid() == program) sigwaitinfo(&death, nullptr);
  killpg(0, SIGKILL);
  _exit(0);
}

// Ends the guard, once its program no longer needs it.
void StopGuard(pid_t guard) {
  kill(guard, SIGKILL);
  while (waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The value of NAME in `environment`; nothing when it is not set.
const std::string* Variable(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& item : environment) {
    if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') return &item;
  }
  return nullptr;
}

// The file that `name` runs: itself when it holds a slash, else the first
// executable regular file of that name in a directory of PATH (an empty
// entry being the working directory). Empty with `*error` set when there
// is none: EACCES when one was found that cannot be run, else ENOENT.
std::string FindProgram(const std::string& name, const std::vector<std::string>& environment, int* error) {
  if (name.find('/') != std::string::npos) return name;
  *error = ENOENT;
  if (name.empty()) return {};
  const std::string* item = Variable(environment, "PATH");
  std::string_view path =
      item == nullptr ? std::string_view(kDefaultPath) : std::string_view(*item).substr(5);
  for (;;) {
    const std::size_t colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate += '/';
    candidate += name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      *error = EACCES;
    }
    if (colon == std::string_view::npos) return {};
    path.remove_prefix(colon + 1);
  }
}

std::vector<char*> Pointers(const std::vector<std::string>& items) {
  std::vector<char*> pointers;
  pointers.reserve(items.size() + 1);
  for (const std::string& item : items) pointers.push_back(const_cast<char*>(item.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// ---- Stop signals

void HoldStopSignals() {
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

UnheldStopSignals::UnheldStopSignals() {
  const sigset_t set = StopSignals();
  sigprocmask(SIG_UNBLOCK, &set, &mask_);
}

UnheldStopSignals::~UnheldStopSignals() { sigprocmask(SIG_SETMASK, &mask_, nullptr); }

// ---- Running a program

ProgramRun::ProgramRun(const Program& program) {
  // The end of the program is told by its SIGCHLD, which an inherited
  // "ignore" would take away (and reap it unseen).
  struct sigaction child {};
  if (sigaction(SIGCHLD, nullptr, &child) == 0 && child.sa_handler == SIG_IGN) {
    child.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &child, nullptr);
  }
  sigset_t waited = StopSignals();
  sigaddset(&waited, SIGCHLD);
  sigprocmask(SIG_BLOCK, &waited, &caller_mask_);

  if (program.argv.empty()) {
    end_.error = EINVAL;
    return;
  }
  const std::string file = FindProgram(program.argv[0], program.environment, &end_.error);
  if (file.empty()) {
    end_.not_found = end_.error == ENOENT;
    return;
  }
  // The guard is started before any pipe is made, so that it holds no end
  // of one open.
  group_ = StartGuard();
  if (group_ < 0) {
    end_.error = errno;
    return;
  }
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  signal_fd_ = signalfd(-1, &waited, SFD_CLOEXEC | SFD_NONBLOCK);
  // Only this program's ends of the pipes are non-blocking.
  const auto open_pipe = [](int* ends) {
    return pipe2(ends, O_CLOEXEC) == 0 && fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0;
  };
  if (signal_fd_ < 0 || (program.read_output && !open_pipe(output)) ||
      (program.keep_errors && !open_pipe(errors))) {
    end_.error = errno;
    for (const int fd : {output[0], output[1], errors[0], errors[1]}) {
      if (fd >= 0) close(fd);
    }
    Close(signal_fd_);
    StopGuard(group_);
    return;
  }

  // The program starts with no signal blocked, each at its default action,
  // in the guard's process group.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, group_);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // It must not stop on, or take input from, the terminal this program was
  // started from.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (program.read_output) posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // The read end is never without the close-on-exec flag.
  if (program.keep_errors) posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  // Nothing else of this program's reaches it: a descriptor opened without
  // close-on-exec, or inherited so, would be held open by the program and
  // whatever it leaves behind (a pipe whose reader then never sees its end).
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<char*> argv = Pointers(program.argv);
  std::vector<char*> envp = Pointers(program.environment);
  end_.error = posix_spawn(&pid_, file.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (const int fd : {output[1], errors[1]}) {
    if (fd >= 0) close(fd);
  }
  output_fd_ = output[0];
  errors_fd_ = errors[0];
  if (end_.error != 0) {
    Close(output_fd_);
    Close(errors_fd_);
    Close(signal_fd_);
    StopGuard(group_);
    return;
  }
  started_ = true;
  deadline_ns_ = SecondsFromNow(program.timeout);
}

ProgramRun::~ProgramRun() {
  if (!finished_) Finish();
}

void ProgramRun::Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void ProgramRun::EndGroup(int signal) {
  killpg(group_, signal);
  if (!ending_) deadline_ns_ = SecondsFromNow(kGraceSeconds);
  ending_ = true;
}

void ProgramRun::Reap() {
  while (!reaped_) {
    const pid_t got = waitpid(pid_, &wait_status_, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    // No such child (reaped elsewhere): nothing left to wait for, nor known
    // of how it ended.
    reaped_ = got == pid_ || got < 0;
    status_known_ = got == pid_;
    return;
  }
}

void ProgramRun::TakeSignals() {
  signalfd_siginfo info{};
  while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int signal = static_cast<int>(info.ssi_signo);
    if (!IsStopSignal(signal)) continue;
    if (end_.stop_signal == 0) end_.stop_signal = signal;
    EndGroup(signal);
  }
  Reap();
}

void ProgramRun::DrainErrors() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(errors_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      Close(errors_fd_);
      return;
    }
    const std::size_t room = kErrorsKept - end_.errors.size();
    const std::size_t kept = static_cast<std::size_t>(got) < room ? static_cast<std::size_t>(got) : room;
    end_.errors.append(buffer, kept);
    if (kept < static_cast<std::size_t>(got)) end_.errors_cut = true;
  }
}

bool ProgramRun::Wait(bool for_output) {
  pollfd fds[3] = {
      {signal_fd_, POLLIN, 0}, {errors_fd_, POLLIN, 0}, {for_output ? output_fd_ : -1, POLLIN, 0}};
  const std::int64_t left = deadline_ns_ - Now();
  if (left <= 0) {
    if (!ending_) {
      end_.timed_out = true;
      EndGroup(SIGTERM);
    } else if (!killed_) {
      // The program outlived its grace.
      killpg(group_, SIGKILL);
      killed_ = true;
      deadline_ns_ = SecondsFromNow(kGraceSeconds);
    } else {
      // Killed, and still something holds its output open: a process that
      // left its group. Nothing more is waited for.
      return false;
    }
    return true;
  }
  // Rounded up, so that the deadline has passed when poll returns with none.
  constexpr std::int64_t kMaxWaitMs = 3'600'000;
  const std::int64_t ms = (left + 999'999) / 1'000'000;
  const int got = poll(fds, 3, static_cast<int>(ms < kMaxWaitMs ? ms : kMaxWaitMs));
  if (got < 0) return errno == EINTR;
  if (fds[0].revents != 0) TakeSignals();
  if (fds[1].revents != 0) DrainErrors();
  return true;
}

std::size_t ProgramRun::Read(char* buffer, std::size_t capacity) {
  for (;;) {
    if (output_fd_ < 0 || end_.timed_out || end_.stop_signal != 0) return kNotRead;
    const ssize_t got = read(output_fd_, buffer, capacity);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) {
      Close(output_fd_);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !Wait(true)) return kNotRead;
  }
}

ProgramEnd ProgramRun::Finish() {
  finished_ = true;
  if (started_) {
    if (output_fd_ >= 0) {
      // Nothing reads its output any more: it is ended, not left to wait for
      // a reader that never comes.
      if (!end_.timed_out && end_.stop_signal == 0) end_.left_unread = true;
      Close(output_fd_);
      EndGroup(SIGTERM);
    }
    Reap();
    while (!reaped_) {
      if (!Wait(false)) break;
      Reap();
    }
    StopGuard(group_);
    if (ending_) StopLeftovers(group_);
    // What it wrote before it ended, still in the pipe.
    if (errors_fd_ >= 0) {
      const int flags = fcntl(errors_fd_, F_GETFL);
      if (flags >= 0) fcntl(errors_fd_, F_SETFL, flags | O_NONBLOCK);
      DrainErrors();
      Close(errors_fd_);
    }
    Close(signal_fd_);
    if (status_known_ && WIFEXITED(wait_status_)) {
      end_.status = WEXITSTATUS(wait_status_);
    } else if (status_known_ && WIFSIGNALED(wait_status_)) {
      end_.signal = WTERMSIG(wait_status_);
      if (!ending_ && (end_.signal == SIGINT || end_.signal == SIGQUIT)) end_.stop_signal = end_.signal;
    }
  }
  sigprocmask(SIG_SETMASK, &caller_mask_, nullptr);
  return end_;
}

ProgramEnd RunProgram(const Program& program) {
  ProgramRun run(program);
  if (program.read_output) {
    char buffer[4096];
    for (;;) {
      const std::size_t got = run.Read(buffer, sizeof buffer);
      if (got == 0 || got == ProgramRun::kNotRead) break;
    }
  }
  return run.Finish();
}

}  // namespace jobtools
