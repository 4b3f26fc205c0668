// The long comparison of the row's number formats with snprintf:
//   effreport_row_format_sweep COUNT SEED
// checks COUNT random values of each of five kinds, each in the row's six
// forms and once negated, 2 * COUNT integers and the fixed extremes, and
// exits 0 only when every one printed alike.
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
