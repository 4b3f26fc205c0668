// Text as a JSON string, whatever its bytes.
#pragma once

#include <string>
#include <string_view>

namespace jobtools {

// Appends `text` to `out` as a JSON string, quotes included: the quote, the
// backslash and the control characters escaped (\n, \t, \r, else \u00XX),
// valid UTF-8 kept as it is, and each byte that is not part of valid UTF-8
// written as U+FFFD (\ufffd), so that the result is valid JSON.
void AppendJsonString(std::string_view text, std::string* out);

}  // namespace jobtools
