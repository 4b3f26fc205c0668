/*
 * Prints through snprintf into a local array, then copies the text without its NUL to the caller's
 * buffer.
 */
#include "fixed_format.h"

#include <cstdio>

namespace effreport {

char* FormatFixedSlow(char* out, double value, int width, int decimals) {
  std::array<char, kMaxFixedChars + 1> text;
  const int n = std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, value);
  std::memcpy(out, text.data(), static_cast<std::size_t>(n));
  return out + n;
}

}  // namespace effreport
