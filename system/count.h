// Counts as both tools read them, from their options and from what the
// scheduler's clients print: decimal digits alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace jobtools {

// The count that `text` spells in decimal digits alone (no sign, no blank,
// at least one digit); nothing for any other text, or for a count past the
// 64-bit range.
std::optional<std::int64_t> ReadCount(std::string_view text);

}  // namespace jobtools
