#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wallprobe {

// The first run of characters other than white space (blank, tab, line
// feed, vertical tab, form feed, carriage return); empty when there is none.
std::string FirstWord(std::string_view text);

// A signed decimal integer at the start of `text`, white space before it
// skipped; nothing when no digit follows. Saturates at the 64-bit limits.
std::optional<std::int64_t> ReadNumber(std::string_view text);

}  // namespace wallprobe
