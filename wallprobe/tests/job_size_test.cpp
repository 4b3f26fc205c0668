/*
 * Checks how a job's options are measured and held against resource limits. SizeOf turns a
 * JobShape into totals and per-node amounts, leaving empty what the options do not settle;
 * ExceededTres then looks through a comma-separated limit list for an item that a JobSize is over.
 * Both are called directly, without processes or files, and the tests share no state.
 */
#include "job_size.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wallprobe {
namespace {

using Count = std::optional<std::int64_t>;

// What a shape is sure to be given, and nothing where the options leave
// it to the scheduler.
TEST(SizeOf, CountsOnlyWhatTheOptionsMakeCertain) {
  // The shape reads tasks, nodes, CPUs per task, memory per node, memory per CPU, GPUs per node,
  // GPUs per job. Per-node amounts are totals divided by nodes, rounded up, as some node must hold
  // at least that: 5 CPUs on 2 nodes give 3, and at 100M a CPU 300 of the 500 MB.
  const struct {
    JobShape shape;
    // An empty Count means not known, which differs from zero. CPUs per task left out count as 1,
    // while "0" or "two" make the CPU counts unknown.
    Count cpus, cpus_per_node, mem, mem_per_node, gpus, gpus_per_node;
    std::string gpu_type;
  } cases[] = {
      {{1, 1, "", "", "", "", ""}, 1, 1, {}, {}, {}, {}, ""},
      {{3, 2, "4", "", "", "", ""}, 12, 6, {}, {}, {}, {}, ""},
      {{3, 2, "", "", "", "", ""}, 3, 2, {}, {}, {}, {}, ""},
      {{2, 1, "two", "", "", "", ""}, {}, {}, {}, {}, {}, {}, ""},
      {{2, 1, "0", "", "", "", ""}, {}, {}, {}, {}, {}, {}, ""},
      {{1, 2, "", "4G", "", "", ""}, 1, 1, 8192, 4096, {}, {}, ""},
      {{1, 1, "", "1T", "", "", ""}, 1, 1, 1048576, 1048576, {}, {}, ""},
      {{1, 1, "", "100", "", "", ""}, 1, 1, 100, 100, {}, {}, ""},
      {{1, 1, "", "0", "", "", ""}, 1, 1, {}, {}, {}, {}, ""},
      {{1, 1, "", "512K", "", "", ""}, 1, 1, {}, {}, {}, {}, ""},
      {{5, 2, "", "", "100M", "", ""}, 5, 3, 500, 300, {}, {}, ""},
      // --mem wins, as srun refuses both.
      {{5, 2, "", "1G", "100M", "", ""}, 5, 3, 2048, 1024, {}, {}, ""},
      {{1, 2, "", "", "", "gpu:2", ""}, 1, 1, {}, {}, 4, 2, ""},
      {{1, 2, "", "", "", "gpu:a100:2", ""}, 1, 1, {}, {}, 4, 2, "a100"},
      {{1, 1, "", "", "", "gpu", ""}, 1, 1, {}, {}, 1, 1, ""},
      {{1, 1, "", "", "", "gpu:a100", ""}, 1, 1, {}, {}, 1, 1, "a100"},
      {{1, 1, "", "", "", "shard:1,gpu:3", ""}, 1, 1, {}, {}, 3, 3, ""},
      {{1, 1, "", "", "", "gpu:1,gpu:2", ""}, 1, 1, {}, {}, {}, {}, ""},
      {{1, 1, "", "", "", "mps:100", ""}, 1, 1, {}, {}, {}, {}, ""},
      {{1, 3, "", "", "", "", "4"}, 1, 1, {}, {}, 4, 2, ""},
      {{1, 1, "", "", "", "", "v100:2"}, 1, 1, {}, {}, 2, 2, "v100"},
      {{1, 1, "", "", "", "", "many"}, 1, 1, {}, {}, {}, {}, ""},
      // Past the 64-bit range: not known.
      {{2147483647, 1, "99999999999", "", "", "", ""}, {}, {}, {}, {}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    const JobSize size = SizeOf(c.shape);
    const std::string label = std::to_string(c.shape.tasks) + " " + c.shape.cpus_per_task + " " +
                              c.shape.mem + " " + c.shape.mem_per_cpu + " " + c.shape.gres + " " +
                              c.shape.gpus;
    // The node count is expected even where every other amount is unknown.
    EXPECT_EQ(size.nodes, c.shape.nodes) << label;
    EXPECT_EQ(size.cpus, c.cpus) << label;
    EXPECT_EQ(size.cpus_per_node, c.cpus_per_node) << label;
    EXPECT_EQ(size.mem_mb, c.mem) << label;
    EXPECT_EQ(size.mem_mb_per_node, c.mem_per_node) << label;
    EXPECT_EQ(size.gpus, c.gpus) << label;
    EXPECT_EQ(size.gpus_per_node, c.gpus_per_node) << label;
    EXPECT_EQ(size.gpu_type, c.gpu_type) << label;
  }
}

TEST(ExceededTres, NamesTheFirstItemTheJobIsOver) {
  // 4 CPUs on 2 nodes, 3000 MB (1500 a node), 2 GPUs of type a100.
  JobSize size;
  size.cpus = 4;
  size.nodes = 2;
  size.cpus_per_node = 2;
  size.mem_mb = 3000;
  size.mem_mb_per_node = 1500;
  size.gpus = 2;
  size.gpus_per_node = 1;
  size.gpu_type = "a100";
  // An item is over only when the job needs more than it allows, and comes back as written: cpu=4
  // passes, cpu=3 does not. Memory without a suffix is in MB, so 2G is 2048, below the job's 3000.
  // GPU types must match whole: a1000=0 does not bind an a100 job.
  const struct {
    std::string tres;
    // Chooses the amounts compared: mem=1500M holds per node, though the whole job needs 3000.
    bool per_node;
    std::string over;
  } cases[] = {
      {"", false, ""},
      {"cpu=4", false, ""},
      {"cpu=3", false, "cpu=3"},
      {"billing=1,cpu=4,mem=2G", false, "mem=2G"},
      {"mem=3000M", false, ""},
      {"mem=2999", false, "mem=2999"},
      {"mem=1T,node=1", false, "node=1"},
      {"node=1", true, ""},
      {"cpu=2,mem=1500M", true, ""},
      {"cpu=1", true, "cpu=1"},
      {"mem=1G", true, "mem=1G"},
      {"gres/gpu=1", false, "gres/gpu=1"},
      {"gres/gpu=1", true, ""},
      {"gres/gpu:a100=1", false, "gres/gpu:a100=1"},
      {"gres/gpu:v100=0", false, ""},
      {"gres/gpu:a1000=0", false, ""},
      {"cpu=N,mem=x,energy=1,license/x=0", false, ""},
      {"cpu", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExceededTres(c.tres, size, c.per_node), c.over) << c.tres;
  // With no amounts filled in, even limits of zero are not exceeded.
  EXPECT_EQ(ExceededTres("cpu=0,mem=0,gres/gpu=0", JobSize{}, false), "");
}

}  // namespace
}  // namespace wallprobe
