/*
 * Rewrites text byte by byte into printable ASCII, so a multibyte character becomes several
 * escapes.
 */
#include "printable.h"

namespace jobtools {

std::string Printable(std::string_view text) {
  static constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string printable;
  printable.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the range check, which would otherwise write a tab as \x09 instead of a blank.
    if (kWhiteSpace.find(c) != std::string_view::npos) {
      printable += ' ';
    } else if (byte < 0x20 || byte >= 0x7f) {
      printable += "\\x";
      printable += kHex[byte >> 4];
      printable += kHex[byte & 15];
    } else {
      printable += c;
    }
  }
  return printable;
}

}  // namespace jobtools
