#pragma once

#include <cstdint>
#include <string_view>

#include "query_result.h"

namespace wallprobe {

inline constexpr std::string_view kTempDir = "/tmp";

// The current time in seconds since the epoch, read through `date` into a
// temporary file "now.*" in `temp_dir`; 0 when no number could be read back.
QueryResult GetNowTime(std::string_view temp_dir = kTempDir);

// When the scheduler expects a one-node test-only job with this node list,
// partition, wall time (seconds) and task count to start, in seconds since
// the epoch, asked through `srun --test-only` into a temporary file "sched.*"
// in `temp_dir`. `fallback` when the scheduler cannot allocate the request;
// 0 when its answer is unreadable or empty. Never negative.
QueryResult GetSchedTime(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count, std::int64_t fallback,
                         std::string_view temp_dir = kTempDir);

}  // namespace wallprobe
