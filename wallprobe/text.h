#pragma once
// text: white space, words and integers as wallprobe reads them; text fit for a message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wallprobe {

// White space, wherever wallprobe reads text, is blank, tab, line feed,
// vertical tab, form feed and carriage return.

// The first run of characters other than white space; empty when there is
// none.
std::string FirstWord(std::string_view text);

// `text` without the white space at its start and end.
std::string_view Trim(std::string_view text);

// A decimal integer read from the start of a text.
struct Integer {
  bool has_digits = false;  // false: no digit followed, and `value` is 0
  std::int64_t value = 0;   // saturated at the 64-bit limits
  std::size_t end = 0;      // where the digits end; 0 when there are none
};

// Reads the integer at the start of `text`: white space skipped, then an
// optional sign and the leading digits, any number of them.
Integer ReadInteger(std::string_view text);

// The first line of `text` that holds more than white space, trimmed, at most
// 200 bytes of it, made Printable (printable.h); empty when there is none.
std::string FirstLine(std::string_view text);

}  // namespace wallprobe
