// Exact fixed-point formatting of doubles, byte for byte what
// printf("%*.*f", width, decimals, value) prints in the C locale.
//
// Values below 1e(19 - decimals) in magnitude are converted on integer
// arithmetic: the double's exact binary value is scaled by 10^decimals in
// 128 bits and rounded to nearest, ties to even, as printf rounds. Larger
// values, infinities and NaN go through snprintf itself.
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

// Convenience for callers off the hot path.
std::string FixedToString(double value, int width, int decimals);

}  // namespace effreport
