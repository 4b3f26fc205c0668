#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wallprobe {

// The shell command lines that the clock and scheduler queries run. Every
// value from outside (node list, partition, a word read back, the temporary
// file's path) is quoted so that it stays one literal word. `srun` and
// `date` run in UTC, so that the times passed between them never fall into
// an hour that a daylight-saving change in the caller's zone repeats.

// The longest command line the shell can be given: Linux takes no single
// argument longer than 128 KiB, its ending NUL included.
inline constexpr std::size_t kMaxCommandLine = 128 * 1024 - 1;

// Writes the date and time as YYYY-MM-DDTHH:MM:SS into the file.
std::string ClockCommand(std::string_view temp_path);

// Writes the seconds since the epoch of the date-time `word` into the file.
std::string EpochCommand(std::string_view word, std::string_view temp_path);

// Asks the scheduler when a one-node test-only job would start and writes
// its answer, stripped down to start with the start time, into the file.
// The client is told to print times in its standard form whatever the
// caller's environment selects.
std::string SchedCommand(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count, std::string_view temp_path);

// Removes the file.
std::string RemoveCommand(std::string_view temp_path);

}  // namespace wallprobe
