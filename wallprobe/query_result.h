#pragma once

#include <cstdint>
#include <string>

namespace wallprobe {

enum class Learned {
  kTime,          // `time` holds the clock or the start, in epoch seconds
  kNotPlaced,     // the scheduler cannot place the request at all
  kNoAnswer,      // the scheduler or the clock gave no usable answer; `message` says which
  kLocalFailure,  // a temporary file could not be made, written or read; `message` says which
  kStopped,       // a stop signal came; `stop_signal` is it
};

// What a clock or scheduler query learned.
struct QueryResult {
  Learned learned = Learned::kTime;
  std::int64_t time = 0;
  std::string message;
  int stop_signal = 0;
};

}  // namespace wallprobe
