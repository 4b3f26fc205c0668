#pragma once
// job_size: what a job holds at least, from its shape, and the TRES limits it exceeds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wallprobe {

// What a job of this shape is given at least, where that can be known
// exactly from its options; nothing where it cannot (a value srun would
// have to judge, --mem=0 for all of a node's memory). The scheduler may
// give more (whole cores, --exclusive), never less.
struct JobSize {
  std::optional<std::int64_t> cpus;    // NTASKS x --cpus-per-task (1 without it)
  std::optional<std::int64_t> nodes;   // --nodes, else 1
  std::optional<std::int64_t> mem_mb;  // --mem x nodes, or --mem-per-cpu x CPUs
  std::optional<std::int64_t> gpus;    // --gpus, or the gpu count of --gres x nodes
  std::string gpu_type;                // the type the GPUs are asked of; empty for any
  // On the node that holds the most of it.
  std::optional<std::int64_t> cpus_per_node;
  std::optional<std::int64_t> mem_mb_per_node;
  std::optional<std::int64_t> gpus_per_node;
};

// The job's shape as wallprobe takes it: NTASKS, --nodes, and the values of
// --cpus-per-task, --mem, --mem-per-cpu, --gres, --gpus (empty: not given).
struct JobShape {
  std::int64_t tasks = 1;
  std::int64_t nodes = 1;
  std::string cpus_per_task;
  std::string mem;
  std::string mem_per_cpu;
  std::string gres;
  std::string gpus;
};

JobSize SizeOf(const JobShape& shape);

// The first item of a TRES list as sacctmgr prints it ("cpu=4,mem=2000M,
// node=1,gres/gpu=2,gres/gpu:a100=1") whose limit the job exceeds, as it
// stands in the list ("cpu=4"); empty when none is. `per_node` compares
// the job's most on one node. Items of other resources (billing, energy,
// licenses) and values that are not a count are passed over.
std::string ExceededTres(std::string_view tres, const JobSize& size, bool per_node);

}  // namespace wallprobe
