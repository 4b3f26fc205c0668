/*
 * Runs a command line and returns the SIGINT or SIGQUIT that killed its shell.
 */
#include "run_command.h"

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

namespace wallprobe {

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != -1 && WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGINT || signal == SIGQUIT) return signal;
  }
  // A failed start, a nonzero exit or another signal also gives 0.
  return 0;
}

}  // namespace wallprobe
