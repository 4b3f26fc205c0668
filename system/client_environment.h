// The environment a scheduler client is run with: the caller's, without the
// variables by which the clients take their options.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jobtools {

// The scheduler clients read their options from variables too, and inside a
// job its own shape is there (SLURM_CPUS_PER_TASK, SLURM_MEM_PER_NODE,
// SLURM_TRES_PER_TASK, SLURM_JOB_ID, SLURM_EXCLUSIVE, SRUN_CPUS_PER_TASK,
// ...): a variable whose name begins with one of these prefixes, or with
// one of `more_prefixes` (a tool's own clients: "SACCT_"), is left out...
inline constexpr std::string_view kClientPrefixes[] = {"SLURM_", "SLURMD_", "SRUN_", "SINFO_"};
// ... but for those that say which cluster to ask.
inline constexpr std::string_view kClusterVariables[] = {"SLURM_CONF", "SLURM_CLUSTERS"};

// `environment` (NAME=VALUE items, ended by a null pointer, as `environ`
// holds them) without the clients' input variables, in its order.
std::vector<std::string> ClientEnvironment(const char* const* environment,
                                           std::span<const std::string_view> more_prefixes = {});

}  // namespace jobtools
