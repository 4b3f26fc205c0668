// Compares the report's number formats with snprintf: each fixed-point
// form of the row and of the summaries' lines over many doubles (random bit patterns,
// random decimals, exact ties, values around powers of ten and around the
// inline path's limits, the special values), and the NCPUS form over
// integers.
#pragma once

#include <cstdint>
#include <string>

namespace effreport::testing {

struct SweepResult {
  std::uint64_t compared = 0;
  std::uint64_t mismatches = 0;
  std::string first_mismatch;  // "value width decimals: got |...| expected |...|"
};

// `count` random values per kind of value, with the given seed.
SweepResult SweepAgainstSnprintf(std::uint64_t count, std::uint64_t seed);

}  // namespace effreport::testing
