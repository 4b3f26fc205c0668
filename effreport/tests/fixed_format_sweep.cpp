// The long comparison of FormatFixed with snprintf:
//   effreport_fixed_sweep COUNT SEED
// checks 20 * COUNT random values (in several forms each) and the fixed
// extremes, and exits 0 only when every one printed alike.
#include <cstdio>
#include <cstdlib>

#include "snprintf_sweep.h"

int main(int argc, char** argv) {
  const unsigned long long count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2;
  const effreport::testing::SweepResult result = effreport::testing::SweepAgainstSnprintf(count, seed);
  std::printf("%llu values compared, %llu mismatches\n", static_cast<unsigned long long>(result.compared),
              static_cast<unsigned long long>(result.mismatches));
  if (result.mismatches != 0) {
    std::printf("first: %s\n", result.first_mismatch.c_str());
    return 1;
  }
  return 0;
}
