#pragma once

#include <cstdint>
#include <string>

namespace wallprobe {

// A wall time in seconds as the scheduler takes it, "HH:MM:SS", with the
// hours not reduced to days (25:00:00, 100:00:00) and as many hour digits as
// needed. A negative wall time is written as "-" and the text of its size.
std::string FormatWallTime(std::int64_t seconds);

// A wall time in seconds as the answer shows it, "DD:HH:MM:SS" (no line
// feed), with as many day digits as needed. Negative: "-" and the text of
// its size.
std::string FormatDuration(std::int64_t seconds);

}  // namespace wallprobe
