/*
 * Gives a test process its own mounts over /tmp and a gtest fixture that polices what tests leave
 * there. EnterPrivateTmp does the mounting and reports failure as text, which a main stores in
 * PrivateTmpProblem. That string starts out non-empty, so the fixture skips its tests until a main
 * has stored an empty result. SetUp and TearDown both consult it before they touch anything, which
 * keeps TearDown's deletions away from a shared /tmp.
 */
#include "private_tmp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace wallprobe::testing {

namespace {

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteProcFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::string EnterPrivateTmp() {
  if (unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM) return Why("unshare(CLONE_NEWNS)");
    // Not root: a user namespace gives the rights over a mount namespace of
    // our own, keeping our own user and group ids.
    const uid_t uid = geteuid();
    // Both ids are read before the unshare, since in a new user namespace they show as the
    // overflow id until mapped.
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Why("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
    // The order matters: without privileges, the kernel refuses a gid_map write until setgroups is
    // denied.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1")) {
      return "cannot map the user and group ids in a user namespace";
    }
  }
  // Without this, mounts under a shared / would propagate back to the namespace we left.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Why("making / private");
  if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return Why("tmpfs on /tmp");
  if (mkdir(kTestFilesDir, 0700) != 0) return Why(std::string("mkdir ") + kTestFilesDir);
  if (mount("tmpfs", kTestFilesDir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
    return Why(std::string("tmpfs on ") + kTestFilesDir);
  }
  return {};
}

std::string& PrivateTmpProblem() {
  static std::string problem = "the test program's main did not set up a private /tmp";
  return problem;
}

std::vector<std::string> TmpEntries() {
  std::vector<std::string> names;
  DIR* dir = opendir("/tmp");
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && "/tmp/" + name != kTestFilesDir) names.push_back(name);
  }
  closedir(dir);
  return names;
}

void PrivateTmpTest::SetUp() {
  if (!PrivateTmpProblem().empty()) GTEST_SKIP() << "no private /tmp: " << PrivateTmpProblem();
  for (const auto& name : TmpEntries()) ADD_FAILURE() << "/tmp not empty at the start: " << name;
  char name[] = "/tmp/test-files/XXXXXX";
  if (mkdtemp(name) == nullptr) {
    ADD_FAILURE() << Why("mkdtemp");
    return;
  }
  dir_ = name;
}

// gtest calls TearDown even after SetUp skipped, hence the same check here.
void PrivateTmpTest::TearDown() {
  if (!PrivateTmpProblem().empty()) return;
  std::error_code ignored;
  for (const auto& name : TmpEntries()) {
    ADD_FAILURE() << "left behind: /tmp/" << name;
    std::filesystem::remove_all("/tmp/" + name, ignored);
  }
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace wallprobe::testing
