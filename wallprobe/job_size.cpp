/*
 * Turns the option texts of a job into CPU, memory and GPU amounts, in total and for the fullest
 * node, and compares those amounts with the limits of a TRES list. An amount that can't be worked
 * out is an empty optional, which passes through the arithmetic and ends as a limit not compared.
 * SizeOf fills the JobSize that ExceededTres later reads, and both parse text with the same
 * helpers.
 */
#include "job_size.h"

#include <limits>
#include <vector>

#include "count.h"
#include "text.h"

namespace wallprobe {

namespace {

using jobtools::ReadCount;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::optional<std::int64_t> Times(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a || !b) return std::nullopt;
  // Dividing first finds an overflow before the product is formed, since signed overflow is
  // undefined. The zero test guards the division.
  if (*a != 0 && *b > kMax / *a) return std::nullopt;
  return *a * *b;
}

// The most that one of `nodes` nodes holds of `total`.
std::optional<std::int64_t> MostOnANode(std::optional<std::int64_t> total, std::int64_t nodes) {
  if (!total || nodes < 1) return std::nullopt;
  // Rounds up: 10 CPUs on 4 nodes give 2 + 1 = 3. Adding the remainder's node afterwards can't
  // overflow as total + nodes - 1 could.
  return *total / nodes + (*total % nodes != 0 ? 1 : 0);
}

// A size in megabytes as srun and sacctmgr write it: digits, then M (the
// default), G, T or P; nothing otherwise (K, which no limit is set in,
// included).
std::optional<std::int64_t> ReadMegabytes(std::string_view text) {
  std::int64_t factor = 1;
  // back() is undefined on an empty view.
  if (!text.empty()) {
    switch (text.back()) {
      case 'M':
      case 'm':
        text.remove_suffix(1);
        break;
      case 'G':
      case 'g':
        factor = 1024;
        text.remove_suffix(1);
        break;
      case 'T':
      case 't':
        factor = 1024LL * 1024;
        text.remove_suffix(1);
        break;
      case 'P':
      case 'p':
        factor = 1024LL * 1024 * 1024;
        text.remove_suffix(1);
        break;
      default:
        break;
    }
  }
  // "2G" arrives here as "2" with factor 1024 and gives 2048.
  return Times(ReadCount(text), factor);
}

// Returns at least one part, so fields[0] exists even for an empty item. The parts are views into
// `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The GPUs of one node in a --gres list ("gpu:2", "gpu:a100:2", "gpu",
// "gpu:a100", beside other resources): count and type; nothing when the
// list asks for none or holds a form not known here.
bool ReadGresGpus(std::string_view gres, std::optional<std::int64_t>* count, std::string* type) {
  // `count` and `type` may already be written when a later item makes the result false, so the
  // caller must discard them then.
  bool found = false;
  for (const std::string_view item : Split(gres, ',')) {
    const std::vector<std::string_view> fields = Split(item, ':');
    if (fields[0] != "gpu" && fields[0] != "gres/gpu") continue;
    if (found) return false;  // twice: for srun to judge
    found = true;
    if (fields.size() == 1) {
      *count = 1;
    } else if (fields.size() == 2) {
      *count = ReadCount(fields[1]);
      // A lone second field that doesn't read as a count is taken as the type, with one GPU:
      // "gpu:a100" gives 1 and "a100".
      if (!*count) {
        *count = 1;
        *type = fields[1];
      }
    } else if (fields.size() == 3) {
      *type = fields[1];
      *count = ReadCount(fields[2]);
    } else {
      return false;
    }
    if (!*count) return false;
  }
  return found;
}

}  // namespace

JobSize SizeOf(const JobShape& shape) {
  JobSize size;
  const std::int64_t nodes = shape.nodes;
  size.nodes = nodes;
  const std::optional<std::int64_t> per_task =
      shape.cpus_per_task.empty() ? std::optional<std::int64_t>(1) : ReadCount(shape.cpus_per_task);
  // An unreadable or zero value leaves the CPUs empty, and with them the amounts derived from
  // them.
  if (per_task && *per_task >= 1) size.cpus = Times(shape.tasks, per_task);
  size.cpus_per_node = MostOnANode(size.cpus, nodes);
  // --mem=0 asks for all of a node's memory, which no option tells.
  if (const auto mem = ReadMegabytes(shape.mem); !shape.mem.empty() && mem && *mem > 0) {
    size.mem_mb_per_node = mem;
    size.mem_mb = Times(mem, nodes);
  } else if (const auto per_cpu = ReadMegabytes(shape.mem_per_cpu);
             shape.mem.empty() && per_cpu && *per_cpu > 0) {
    // Reached only without --mem, so an unusable --mem leaves memory empty. With 30 CPUs on 4
    // nodes, 2G per CPU gives 61440 in total and 8 x 2048 = 16384 on the fullest node.
    size.mem_mb = Times(per_cpu, size.cpus);
    size.mem_mb_per_node = Times(per_cpu, size.cpus_per_node);
  }
  // --gpus takes precedence: when it is given, --gres isn't read, even if the --gpus count is
  // unreadable.
  if (!shape.gpus.empty()) {
    const std::size_t colon = shape.gpus.rfind(':');
    const auto count = ReadCount(colon == std::string::npos ? shape.gpus : shape.gpus.substr(colon + 1));
    if (count) {
      size.gpus = count;
      size.gpus_per_node = MostOnANode(count, nodes);
      // The type is kept only beside a readable count: "a100:4" gives 4 and "a100".
      if (colon != std::string::npos) size.gpu_type = shape.gpus.substr(0, colon);
    }
  } else if (std::optional<std::int64_t> count; ReadGresGpus(shape.gres, &count, &size.gpu_type)) {
    size.gpus_per_node = count;
    // --gres counts per node, so here the total is derived from the node's share, the reverse of
    // --gpus.
    size.gpus = Times(count, nodes);
  } else {
    // Drops a type that a rejected list left behind.
    size.gpu_type.clear();
  }
  return size;
}

std::string ExceededTres(std::string_view tres, const JobSize& size, bool per_node) {
  for (const std::string_view item : Split(Trim(tres), ',')) {
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    // Stays empty for a resource not handled below, which skips the item.
    std::optional<std::int64_t> asked;
    std::optional<std::int64_t> limit = ReadCount(value);
    if (name == "cpu") {
      asked = per_node ? size.cpus_per_node : size.cpus;
    } else if (name == "node") {
      if (!per_node) asked = size.nodes;
    } else if (name == "mem") {
      asked = per_node ? size.mem_mb_per_node : size.mem_mb;
      // Memory limits carry a unit, so the plain count read above is replaced.
      limit = ReadMegabytes(value);
    } else if (name == "gres/gpu" ||
               (name.starts_with("gres/gpu:") && !size.gpu_type.empty() && name.substr(9) == size.gpu_type)) {
      asked = per_node ? size.gpus_per_node : size.gpus;
    }
    // A job equal to its limit passes: 4 CPUs fit "cpu=4", 5 return it.
    if (asked && limit && *asked > *limit) return std::string(item);
  }
  return {};
}

}  // namespace wallprobe
