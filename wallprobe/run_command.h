#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace wallprobe {

// How a command line ended.
struct CommandEnd {
  // The shell's exit status; -1 when it could not be started or did not exit.
  int status = -1;
  // Whether it was ended for not finishing within the time it was given.
  bool timed_out = false;
  // A signal that stops the whole run, 0 when none came: SIGINT, SIGQUIT,
  // SIGTERM or SIGHUP sent to this process while the command ran (the
  // command is then stopped by it too), or SIGINT or SIGQUIT that stopped
  // the shell, as an interrupt from the terminal does.
  int stop_signal = 0;
};

// The signals that stop a run. The program holds them blocked from the start
// (HoldStopSignals), so that one never ends it between two commands with a
// temporary file left behind; RunCommand takes them while it waits, and the
// program ends by any still pending once its files are gone.
sigset_t StopSignals();
void HoldStopSignals();
// A stop signal that arrived and was not taken yet, else 0.
int PendingStopSignal();

// Runs a command line through /bin/sh, in a process group of its own, and
// waits for it, at most `timeout` seconds; then its process group is sent
// SIGTERM. Should this program die meanwhile, even by SIGKILL, the group is
// killed: a guard process leads it and waits for the kernel's word that this
// program has ended (PR_SET_PDEATHSIG). A stop signal that arrives meanwhile is passed on to the
// command's whole process group. What has not ended by either a few seconds
// later (the shell), or a second after the shell ended (its commands), is
// killed.
CommandEnd RunCommand(const std::string& command, std::int64_t timeout);

}  // namespace wallprobe
