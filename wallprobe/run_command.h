#pragma once

#include <string>

namespace wallprobe {

// Runs a command line through the system shell and waits for it. Its exit
// status is not looked at, only what it leaves in files counts; but when the
// shell was stopped by an interrupt from the terminal (SIGINT or SIGQUIT,
// which the caller ignores while it waits), that signal is returned so the
// caller can stop too instead of taking a broken answer for a real one.
// Returns 0 otherwise.
int RunCommand(const std::string& command);

}  // namespace wallprobe
