#pragma once

#include <string>

namespace wallprobe {

// Runs a command line through the system shell and waits for it; its exit
// status is not looked at, only what it leaves in files counts.
void RunCommand(const std::string& command);

}  // namespace wallprobe
