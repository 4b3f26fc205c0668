/*
 * Runs a child program for a test and collects what it prints. StartProcess hands back a pid and
 * the read end of a pipe, and FinishProcess must then be called once on that pair, since it closes
 * the descriptor and reaps the child. RunProcess does both in a row; the remaining helpers prepare
 * an environment and take file or NUL-separated text apart.
 */
#include "run_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace wallprobe::testing {

namespace {

// The pointers borrow from `items`, which must outlive them unchanged; the closing null is how
// posix_spawn finds the end.
std::vector<char*> PointersTo(const std::vector<std::string>& items) {
  std::vector<char*> pointers;
  for (const auto& item : items) pointers.push_back(const_cast<char*>(item.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Process StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& cwd) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy that adddup2 makes as
  // descriptor 1 stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  auto args = PointersTo(argv);
  auto vars = PointersTo(env);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, FinishProcess would never see end of file.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    ADD_FAILURE() << "cannot start " << argv.at(0) << ": " << error;
    return {};
  }
  return {pid, pipe_fds[0]};
}

ProcessResult FinishProcess(const Process& process) {
  ProcessResult result;
  if (process.pid < 0) return result;
  char buffer[4096];
  // Reading comes before waiting because a child that fills the pipe blocks until someone drains
  // it.
  for (;;) {
    const ssize_t got = read(process.output_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(process.output_fd);
  int status = 0;
  while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& cwd) {
  return FinishProcess(StartProcess(argv, env, cwd));
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    // An entry without '=' counts as a name in full.
    const std::string name = item.substr(0, item.find('='));
    bool dropped = false;
    for (const auto& d : drop) dropped = dropped || name == d;
    if (!dropped) env.push_back(item);
  }
  return env;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitNulItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  // Text after the last NUL is dropped, and two NULs in a row give an empty item.
  for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', begin)) {
    items.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return items;
}

}  // namespace wallprobe::testing
