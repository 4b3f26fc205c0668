#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wallprobe::testing {

// Where the tests keep their own files (logs, the fake clock, inputs): a
// tmpfs of its own inside the private /tmp, so that filling /tmp does not
// fill it.
inline constexpr char kTestFilesDir[] = "/tmp/test-files";

// The program under test and the scripted commands of fixtures/bin, as the
// tests run them: copies in kTestFilesDir, since the build and source trees
// may lie under /tmp, hidden by the private one.
inline constexpr char kProgramsDir[] = "/tmp/test-files/programs";
inline constexpr char kWallprobe[] = "/tmp/test-files/programs/wallprobe";
inline constexpr char kFakeBinDir[] = "/tmp/test-files/programs/bin";

// Moves this process into a mount namespace of its own (a user namespace
// too when not root) with a fresh tmpfs on /tmp and another on
// kTestFilesDir. Everything that appears in /tmp afterwards was made by this
// test or the programs it ran, and nothing it makes is seen elsewhere.
// Returns why not when that cannot be done, else an empty string.
std::string EnterPrivateTmp();

// Set once by the test program's main: why the private /tmp is missing, or
// empty when it is in place.
std::string& PrivateTmpProblem();

// The names in /tmp, kTestFilesDir left out.
std::vector<std::string> TmpEntries();

// A test with a private /tmp (skipped where there can be none) and a new
// empty directory `dir_` for its own files. Fails the test when anything is
// left in /tmp at its end, and then clears /tmp for the next test.
class PrivateTmpTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string dir_;
};

}  // namespace wallprobe::testing
