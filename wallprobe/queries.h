#pragma once

#include <cstdint>
#include <string_view>

#include "query_result.h"

namespace wallprobe {

// Each command of a query is given `timeout` seconds; one that takes longer
// is ended and the query learns nothing (kNoAnswer, naming the command).

// The current time in seconds since the epoch, read through `date` into a
// temporary file /tmp/now.*.
QueryResult GetNowTime(std::int64_t timeout);

// When the scheduler expects a one-node test-only job with this node list,
// partition, wall time (seconds) and task count to start, in seconds since
// the epoch (never negative), asked through `srun --test-only` into a
// temporary file /tmp/sched.*; or that it cannot place the job at all.
QueryResult GetSchedTime(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count, std::int64_t timeout);

}  // namespace wallprobe
