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

namespace effreport {

constexpr int kMaxFixedWidth = 64;
// Room FormatFixed needs at `out` for any value and width within the limit
// above (the longest is -DBL_MAX: 309 digits, sign, point, five decimals).
constexpr std::size_t kMaxFixedChars = 330;

// Writes the text (no NUL) at `out` and returns one past its end. Decimals
// is 2 or 5, the report's two precisions. `out` must have room for
// kMaxFixedChars characters; those past the returned end may be
// overwritten. Requires 0 <= width <= kMaxFixedWidth.
template <int Decimals>
char* FormatFixed(char* out, double value, int width);

}  // namespace effreport
