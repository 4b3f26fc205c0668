// The shortest text that reads back as the same double, for CSV and JSON:
// the text std::to_chars writes, made on integer arithmetic for the usual
// figures. It exists for speed alone: std::to_chars takes about 527
// instructions a figure, this about 194 (callgrind); shortest_double_test
// and the fixed fuzzer hold it to std::to_chars's text.
#pragma once

#include <cstddef>

namespace effreport {

// The longest text WriteShortest writes ("-2.2250738585072014e-308"), and
// the room it needs: it may write past the end of its text.
constexpr std::size_t kMaxShortestChars = 24;
constexpr std::size_t kShortestRoom = 40;

// Writes at `out` what std::to_chars(out, out + kMaxShortestChars, value)
// writes and returns one past its end: the fewest significant digits that
// read back as `value` (the nearest to it of those, ties to even), in fixed
// or scientific notation, whichever is shorter (fixed on a tie). `out`
// must have room for kShortestRoom bytes. Finite values from 2^-36 to 2^53 in
// magnitude take the inline path: digits from one exact 128-bit product.
// std::to_chars writes the others, and the rare ones of that range that
// the path leaves: a whole number whose last digits are zeros before the
// point, a power of two whose range holds no whole number at its scale.
char* WriteShortest(char* out, double value);

}  // namespace effreport
