// Linked into every GoogleTest program of the tree (jobtools_gtest in the
// top CMakeLists.txt). ctest shows a skipped test as "Skipped" and keeps its
// output to itself, so each test that skips appends one line
// "PROGRAM: REASON" to the file that JOBTOOLS_SKIP_FILE names, and
// tests/skip-reasons.sh prints the reasons after ctest's summary.
//
// The file is opened before main runs, so that a program that later moves
// into a mount namespace of its own still writes to the one ctest reads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

class SkipRecorder : public ::testing::EmptyTestEventListener {
 public:
  SkipRecorder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count() && reason.empty(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) reason = part.message();
    }
    if (reason.empty()) reason = std::string(test.test_suite_name()) + '.' + test.name() + " gave no reason";
    for (char& c : reason) {
      if (c == '\n') c = ' ';
    }
    const std::string line = std::string(program_invocation_short_name) + ": " + reason + '\n';
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::printf("cannot record the skipped test's reason in %s: %s\n", path_.c_str(), std::strerror(errno));
    }
  }

 private:
  int fd_;
  std::string path_;
};

[[maybe_unused]] const bool kRecordingSkips = [] {
  const char* path = std::getenv("JOBTOOLS_SKIP_FILE");
  if (path == nullptr || *path == '\0') return false;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::printf("cannot open %s to record skipped tests: %s\n", path, std::strerror(errno));
    return false;
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(fd, path));
  return true;
}();

}  // namespace
