// Exact fixed-point formatting of doubles, byte for byte what
// printf("%*.*f", width, decimals, value) prints in the C locale.
//
// Values below 1e(19 - decimals) in magnitude are converted on integer
// arithmetic: the double's exact binary value is scaled by 10^decimals in
// 64- or 128-bit integers and rounded to nearest, ties to even, as printf
// rounds (0.125 gives "0.12"; -0.0 and negatives that round to zero keep
// their sign, "-0.00"). Larger values, infinities and NaN go through
// snprintf itself.
#pragma once

#include <cstddef>
#include <string>

namespace effreport {

constexpr int kMaxFixedWidth = 64;
constexpr int kMaxFixedDecimals = 9;
// Room FormatFixed needs at `out` for any value, width and decimals within
// the limits above (the longest is -DBL_MAX: 309 digits, sign, point, nine
// decimals).
constexpr std::size_t kMaxFixedChars = 330;

// Writes the text (no NUL) at `out` and returns one past its end. `out`
// must have room for kMaxFixedChars characters; those past the returned end
// may be overwritten. Requires 0 <= width <= kMaxFixedWidth and
// 0 <= decimals <= kMaxFixedDecimals.
char* FormatFixed(char* out, double value, int width, int decimals);

// The same with the number of decimals fixed at compile time.
template <int Decimals>
char* FormatFixedDecimals(char* out, double value, int width);

inline char* FormatFixed(char* out, double value, int width, int decimals) {
  switch (decimals) {
    case 0:
      return FormatFixedDecimals<0>(out, value, width);
    case 1:
      return FormatFixedDecimals<1>(out, value, width);
    case 2:
      return FormatFixedDecimals<2>(out, value, width);
    case 3:
      return FormatFixedDecimals<3>(out, value, width);
    case 4:
      return FormatFixedDecimals<4>(out, value, width);
    case 5:
      return FormatFixedDecimals<5>(out, value, width);
    case 6:
      return FormatFixedDecimals<6>(out, value, width);
    case 7:
      return FormatFixedDecimals<7>(out, value, width);
    case 8:
      return FormatFixedDecimals<8>(out, value, width);
    default:
      return FormatFixedDecimals<9>(out, value, width);
  }
}

// Convenience for callers off the hot path.
std::string FixedToString(double value, int width, int decimals);

}  // namespace effreport
