#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wallprobe::testing {

// A started child whose standard output is read through a pipe.
struct Process {
  pid_t pid = -1;
  int output_fd = -1;
};

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string output;
};

// Starts `argv[0]` (an absolute path) with exactly the environment `env`,
// in directory `cwd`, standard input from /dev/null, standard error shared
// with the test. Fails the test when it cannot start.
Process StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& cwd);

// Reads the child's standard output to its end and waits for it.
ProcessResult FinishProcess(const Process& process);

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd);

// This process's environment without the variables named in `drop`.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop);

// The whole content of a file; empty when it does not exist.
std::string ReadFile(const std::string& path);

// Splits text into the items that each end in a NUL byte.
std::vector<std::string> SplitNulItems(const std::string& text);

}  // namespace wallprobe::testing
