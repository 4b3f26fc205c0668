#pragma once

#include <cstdint>
#include <string>

namespace wallprobe {

// What a clock or scheduler query learned: a time in seconds since the
// epoch, or, when nothing could be learned at all (its temporary file could
// not be made or read), the message that says why. A query interrupted from
// the terminal learned nothing either: `interrupt` is then the signal.
struct QueryResult {
  bool ok = true;
  std::int64_t time = 0;
  std::string failure;
  int interrupt = 0;
};

}  // namespace wallprobe
