/*
 * Compares whole lists, order included, to show which NAME=value entries ClientEnvironment passes
 * on, both by its own rules and with extra prefixes from the caller.
 */
#include "client_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace jobtools {
namespace {

using Strings = std::vector<std::string>;

Strings Keep(const std::vector<const char*>& items, std::span<const std::string_view> more = {}) {
  std::vector<const char*> environment = items;
  // The callee gets a bare pointer and no length, so a null entry has to end the list.
  environment.push_back(nullptr);
  return ClientEnvironment(environment.data(), more);
}

// A job's own shape never reaches a client; what says which cluster to ask
// does, and so does everything that is no client's.
TEST(ClientEnvironment, LeavesOutTheClientsInputVariablesButTheCluster) {
  // SLURM_CONF is kept as a whole name: SLURM_CONFIG and SLURM_CONF_X only begin with it and are
  // dropped.
  const Strings kept = Keep({
      "PATH=/usr/bin:/bin",
      "SLURM_CPUS_PER_TASK=2",
      "SLURM_JOB_ID=17",
      "SLURMD_NODENAME=n1",
      "SRUN_CPUS_PER_TASK=2",
      "SINFO_FORMAT=%all",
      "SLURM_CONF=/etc/slurm/other.conf",
      "SLURM_CLUSTERS=c2",
      "SLURM_CONFIG=x",
      "SLURM_CONF_X=y",
      "SLURM=1",
      "MY_SLURM_JOB=1",
      "SACCT_FORMAT=JobID",
      "HOME=/root",
  });
  EXPECT_EQ(kept, (Strings{"PATH=/usr/bin:/bin", "SLURM_CONF=/etc/slurm/other.conf", "SLURM_CLUSTERS=c2",
                           "SLURM=1", "MY_SLURM_JOB=1", "SACCT_FORMAT=JobID", "HOME=/root"}));
}

TEST(ClientEnvironment, LeavesOutAToolsOwnClientsToo) {
  // SACCT_FORMAT is kept in the test above, so its absence here comes from this prefix alone.
  constexpr std::string_view kSacct[] = {"SACCT_"};
  EXPECT_EQ(Keep({"SACCT_FORMAT=JobID", "SLURM_TIME_FORMAT=relative", "SLURM_CONF=/c", "TZ=UTC"}, kSacct),
            (Strings{"SLURM_CONF=/c", "TZ=UTC"}));
}

}  // namespace
}  // namespace jobtools
