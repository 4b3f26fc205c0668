// The main of the process tests: each test program that runs wallprobe, its
// queries or the shell tools does so in a private /tmp (see private_tmp.h).
// ctest starts one program per test, so each test has a /tmp of its own.
//
// The build tree and the source tree may lie under /tmp themselves, where
// the private tmpfs hides them: the program under test and the scripted
// commands are opened before it covers /tmp, and copied into it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "private_tmp.h"

namespace {

// A file to copy: its name in the copy's directory and a descriptor opened
// on the original.
struct OpenFile {
  std::string name;
  int fd = -1;
};

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// Opens `path`, or every file in it when it is a directory.
std::string OpenFiles(const std::string& path, std::vector<OpenFile>& files) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Why(path);
  std::vector<std::pair<std::string, std::string>> names;  // name, path
  if (S_ISDIR(info.st_mode)) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return Why(path);
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name, path + "/" + name);
    }
    closedir(dir);
  } else {
    names.emplace_back(path.substr(path.rfind('/') + 1), path);
  }
  for (const auto& [name, file] : names) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Why(file);
    files.push_back({name, fd});
  }
  return {};
}

// Copies the opened files into `dir`, made for them, as executables, and
// closes them.
std::string CopyFiles(const std::string& dir, std::vector<OpenFile>& files) {
  std::string problem;
  if (mkdir(dir.c_str(), 0700) != 0) problem = Why("mkdir " + dir);
  for (auto& file : files) {
    const std::string path = dir + "/" + file.name;
    struct stat info {};
    const int out = problem.empty() ? open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700) : -1;
    if (problem.empty() && (out < 0 || fstat(file.fd, &info) != 0)) problem = Why(path);
    for (off_t offset = 0; problem.empty() && offset < info.st_size;) {
      if (sendfile(out, file.fd, &offset, static_cast<std::size_t>(info.st_size - offset)) <= 0) {
        problem = Why("copying to " + path);
      }
    }
    if (out >= 0 && close(out) != 0 && problem.empty()) problem = Why(path);
    close(file.fd);
  }
  files.clear();
  return problem;
}

// Enters the private /tmp with copies of the program and the scripted
// commands in it; why not, or an empty string.
std::string EnterPrivateTmpWithPrograms() {
  std::vector<OpenFile> program;
  std::vector<OpenFile> commands;
  std::string problem = OpenFiles(WALLPROBE_BINARY, program);
  if (problem.empty()) problem = OpenFiles(FAKE_BIN_DIR, commands);
  if (problem.empty()) problem = wallprobe::testing::EnterPrivateTmp();
  if (problem.empty()) problem = CopyFiles(wallprobe::testing::kProgramsDir, program);
  if (problem.empty()) problem = CopyFiles(wallprobe::testing::kFakeBinDir, commands);
  for (const auto& file : program) close(file.fd);
  for (const auto& file : commands) close(file.fd);
  return problem;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as test discovery does) runs none of them.
  if (!::testing::GTEST_FLAG(list_tests)) {
    wallprobe::testing::PrivateTmpProblem() = EnterPrivateTmpWithPrograms();
  }
  return RUN_ALL_TESTS();
}
