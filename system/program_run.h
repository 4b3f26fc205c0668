// Running a scheduler client: bounded in time, ended with this program, with
// an environment of the caller's making, its output read as it comes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jobtools {

// ---- Stop signals

// SIGINT, SIGQUIT, SIGTERM and SIGHUP stop a run. A program that holds them
// blocked from the start is never ended by one between two commands (with
// a temporary file left behind, say): a run takes them while it waits, and
// the program ends by any still pending once it has cleaned up.
void HoldStopSignals();

// A stop signal that arrived and was not taken yet, else 0.
int PendingStopSignal();

// While it lives, the stop signals are not held: for a wait of the
// caller's own during a run that may never end (a write to a reader that
// reads nothing more), so that a stop signal then ends this program at
// once, by the signal's own action, and the run's guard its program.
class UnheldStopSignals {
 public:
  UnheldStopSignals();
  ~UnheldStopSignals();
  UnheldStopSignals(const UnheldStopSignals&) = delete;
  UnheldStopSignals& operator=(const UnheldStopSignals&) = delete;

 private:
  sigset_t mask_{};
};

// ---- Running a program

// What to run.
struct Program {
  // The program and its arguments, each one argument as it stands: no
  // shell reads them. A name without a slash is looked for in the
  // directories of PATH as `environment` sets it (else /bin:/usr/bin).
  std::vector<std::string> argv;
  // Its whole environment, NAME=VALUE items; nothing of this program's own
  // reaches it unless it is here.
  std::vector<std::string> environment;
  // Seconds the whole run may take, from its start to its end; then its
  // process group is sent SIGTERM, and SIGKILL a few seconds later.
  std::int64_t timeout = 0;
  // Its standard output: through a pipe, read with ProgramRun::Read; else
  // this program's own.
  bool read_output = false;
  // Its standard error: the first kErrorsKept bytes kept (the rest read and
  // passed over); else this program's own.
  bool keep_errors = false;
};

// How much of a program's standard error is kept.
inline constexpr std::size_t kErrorsKept = 64 * 1024;

// How a run ended.
struct ProgramEnd {
  // Why it could not be started (an errno), else 0: ENOENT with `not_found`
  // when no directory of PATH holds the program, ENOENT alone when a path
  // names nothing, EACCES, ENOEXEC, EAGAIN (no process to be had), EMFILE...
  int error = 0;
  bool not_found = false;
  // Its exit status; -1 when it was not started or did not exit.
  int status = -1;
  // The signal that ended it, else 0.
  int signal = 0;
  // Whether it was ended for not finishing within its timeout.
  bool timed_out = false;
  // Whether it was ended because its output was left unread (Finish before
  // Read reached the end).
  bool left_unread = false;
  // A stop signal, 0 when none came: one sent to this process while the
  // program ran (the program's group is then sent it too), or SIGINT or
  // SIGQUIT that ended the program itself, as an interrupt from the
  // terminal does.
  int stop_signal = 0;
  // With keep_errors: the start of its standard error, and whether there
  // was more.
  std::string errors;
  bool errors_cut = false;
};

// One run of a program, from its start to its end; one at a time.
//
// The program runs in a process group of its own, its standard input
// /dev/null, no descriptor open but 0, 1 and 2, and every signal at its
// default action and unblocked. Should
// this program die meanwhile, even by SIGKILL, the group is killed: a guard
// process leads it and waits for the kernel's word that this program has
// ended (PR_SET_PDEATHSIG). Between the start and Finish, the stop signals
// and SIGCHLD are held blocked; a stop signal that arrives is taken while
// the run waits (in Read or Finish), passed on to the whole group, and the
// run ends. What has not ended within a few seconds of being sent SIGTERM
// or a stop signal (or, for what the program itself started, a second
// after it ended so) is killed.
class ProgramRun {
 public:
  // Starts `program`; ProgramEnd::error says when it could not be.
  explicit ProgramRun(const Program& program);
  // Ends the program as Finish does, unless Finish was called.
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Reads the next bytes of its standard output (read_output), as they come,
  // up to `capacity` into `buffer`, waiting until there are some: how many;
  // 0 at the end of the output; kNotRead when there is nothing more to
  // read for another reason (it was not started, timed out, a stop signal
  // came, the pipe failed), which Finish tells.
  std::size_t Read(char* buffer, std::size_t capacity);
  static constexpr std::size_t kNotRead = static_cast<std::size_t>(-1);

  // Waits for the program to end (its output, when it is read, to its end
  // first: output left unread ends it, `left_unread`) and says how it
  // ended. Restores the signal mask the caller had. Once only.
  ProgramEnd Finish();

  // The stop signal that the run took and passed on, else 0.
  int StopSignal() const { return end_.stop_signal; }

 private:
  // Waits for whichever comes first: output (when `for_output`), the end of
  // the program, the deadline, a stop signal. False when the run can no
  // longer give output.
  bool Wait(bool for_output);
  void TakeSignals();
  void Reap();
  void DrainErrors();
  void EndGroup(int signal);
  void Close(int& fd);

  ProgramEnd end_;
  bool started_ = false;
  bool finished_ = false;
  pid_t pid_ = -1;
  pid_t group_ = -1;
  bool reaped_ = false;
  bool status_known_ = false;
  int wait_status_ = 0;
  int output_fd_ = -1;
  int errors_fd_ = -1;
  int signal_fd_ = -1;
  // Once the program has been sent SIGTERM or a stop signal, the deadline
  // is the end of its grace.
  bool ending_ = false;
  bool killed_ = false;
  std::int64_t deadline_ns_ = 0;
  sigset_t caller_mask_{};
};

// Runs `program` to its end, its output (when it is read) passed over.
ProgramEnd RunProgram(const Program& program);

}  // namespace jobtools
