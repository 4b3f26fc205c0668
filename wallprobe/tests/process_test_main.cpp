// The main of the process tests: each test program that runs wallprobe, its
// queries or the shell tools does so in a private /tmp (see private_tmp.h).
// ctest starts one program per test, so each test has a /tmp of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "private_tmp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as test discovery does) runs none of them.
  if (!::testing::GTEST_FLAG(list_tests)) {
    // The programs under test must stay visible once the tmpfs covers /tmp.
    for (const std::string_view path : {std::string_view(WALLPROBE_BINARY), std::string_view(FAKE_BIN_DIR)}) {
      if (path.starts_with("/tmp/")) {
        std::printf("%s lies under /tmp, which the tests cover with a private tmpfs: build elsewhere\n",
                    path.data());
        return 1;
      }
    }
    wallprobe::testing::PrivateTmpProblem() = wallprobe::testing::EnterPrivateTmp();
  }
  return RUN_ALL_TESTS();
}
