// Text as a JSON string, whatever its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jobtools {

// The most WriteJsonChars writes for `size` bytes of text: six a byte.
constexpr std::size_t JsonCharsMaxChars(std::size_t size) { return 6 * size; }

// Writes `text` at `out` as the inside of a JSON string, quotes not
// included: the quote, the backslash and the control characters escaped
// (\n, \t, \r, else \u00XX), valid UTF-8 kept as it is, and each byte that
// is not part of valid UTF-8 written as U+FFFD (\ufffd), so that the result
// is valid JSON. `out` must have room for JsonCharsMaxChars(text.size())
// bytes. Returns one past the end.
char* WriteJsonChars(char* out, std::string_view text);

// Appends `text` to `out` as a JSON string, quotes included, as
// WriteJsonChars writes it.
void AppendJsonString(std::string_view text, std::string* out);

}  // namespace jobtools
