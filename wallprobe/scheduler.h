#pragma once
// scheduler: asks date, sinfo, sacctmgr and srun --test-only and reads what they answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "failure.h"
#include "job_size.h"

namespace wallprobe {

// srun's answer is read in one place. The first line that begins with a
// date-time YYYY-MM-DDThh:mm:ss (a start, once the first sed has deleted
// srun's words before it) or whose first word contains "allocation" (an
// allocation failure) decides, wherever it stands; warnings before it are
// passed over. The second sed edits only what follows the start, which is
// not read. An allocation failure names a reason, on its own line or on a
// line srun printed before it, which says whether the request could not be
// judged at all (the query fails) or cannot be placed; reasons not known to
// be of the first kind are taken as the second.

// The current time in seconds since the epoch, read through `date` into a
// temporary file /tmp/now.*.
bool GetNowTime(std::int64_t timeout, std::int64_t* now, Failure* failure);

// What sinfo says of PARTITION (a partition or a comma-separated list).
struct PartitionInfo {
  // Every partition sinfo listed takes no new jobs: "down", "inact" or
  // "inactive", or "drain".
  bool closed = false;
  // PARTITION less the partitions sinfo lists as closed, in PARTITION's
  // order: a job asked for in a list can start in any open partition of
  // it, and srun, asked with the closed ones too, may name one of them. A
  // name sinfo does not know stays, for srun to judge.
  std::string open_partitions;
  // The longest MaxTime (seconds) of the open partitions listed; nothing
  // when one of them has none ("infinite") or it was not read.
  std::optional<std::int64_t> max_time;
  bool max_time_read = false;
  // Why the partitions' state and MaxTime were not read; empty when they were.
  std::string unread;
};

// Reads PARTITION's state and time limit once through `sinfo` into a
// temporary file /tmp/state.*: sinfo prints a line "NAME STATE LIMIT" for
// each partition of the list that it knows. An sinfo that is missing,
// fails, prints nothing, or a line that is not such, or does not finish in
// time leaves everything unread (and says why in `unread`): the trials then
// decide alone. Fails only when a stop signal came, sinfo cannot be
// started, the temporary file cannot be made, read or written (sinfo's
// output may then be lost), or its rm does not finish in time. The command
// line is shorter than the trials', which SchedCommandFits bounds.
bool GetPartitionInfo(std::string_view partition, std::int64_t timeout, PartitionInfo* info,
                      Failure* failure);

// The limits that accounting sets on the job and srun --test-only does not
// check (with no DenyOnLimit on the QOS): a job longer than its MaxWall, or
// larger than a resource limit, pends for ever.
//
// The MaxWall: of its QOS (QOS, else the association's default QOS) where
// that has one, else of its association (the user's with ACCOUNT, else with
// the user's default account), whose MaxWall sacctmgr shows inherited from
// the parent accounts unless the association sets its own.
//
// The resource limits, compared with what the job's size (job_size.h) is
// sure to be given: of the QOS, MaxTRES (per job), MaxTRESPerNode,
// MaxTRESPerUser, MaxTRESPerAccount and GrpTRES; of the association,
// MaxTRES and MaxTRESPerNode (inherited as MaxWall is) for each resource
// that the QOS's own MaxTRES or MaxTRESPerNode does not limit (where the
// QOS sets one, it holds instead, higher or lower), and the GrpTRES of
// the user's association and of each account above it, up to the root.
// Only cpu, node, mem and gres/gpu (and gres/gpu:TYPE for a job that asks
// for that type) are compared.
struct AccountLimits {
  // Seconds; nothing when no MaxWall applies or none was read.
  std::optional<std::int64_t> max_wall;
  // What set it: "QOS MaxWall" or "association MaxWall".
  std::string capped_by;
  // The resource limit the job alone exceeds, as "OWNER FIELD ITEM"
  // ("association GrpTRES cpu=1", "QOS MaxTRESPerNode mem=1G"); empty when
  // none does.
  std::string refused_by;
  // Why the limits were not read; empty when they were.
  std::string unread;
  // Why the accounts above the user's association were not read (their
  // GrpTRES is then not compared); empty when they were.
  std::string accounts_unread;
};

// Reads the limits once through `sacctmgr`, into a temporary file
// /tmp/limits.* for the calling user, ACCOUNT and QOS (empty: the
// defaults) and the partitions of PARTITION (a comma-separated list: the
// longest MaxWall of them applies, and a resource limit refuses the job
// only when it does in each; an association of one partition wins over
// the account's), then the accounts' associations, from an sacctmgr run
// without a shell and read as it prints them:
//   sacctmgr --noheader --parsable2 show assoc where user=
//     format=Cluster,Account,ParentName,GrpTRES
// An sacctmgr that is missing, fails (no accounting, not allowed), prints
// lines that are none such, lists several clusters, or does not finish in
// time leaves the limits unread (and says why in `unread`, or for the
// accounts in `accounts_unread`): the trials then decide alone. Fails as
// GetPartitionInfo does.
bool GetAccountLimits(std::string_view account, std::string_view qos, std::string_view partition,
                      const JobSize& size, std::int64_t timeout, AccountLimits* limits, Failure* failure);

// When the scheduler expects a test-only run of `job` with this wall time
// (seconds) to start, in seconds since the epoch (never negative), asked
// through `srun --test-only` into a temporary file /tmp/sched.*; nothing in
// `start` when it cannot place the job at all. What the scheduler said goes
// to `said`: "start at YYYY-MM-DDThh:mm:ss UTC", or its refusal line.
bool GetSchedTime(const TrialJob& job, std::int64_t wall_time, std::int64_t timeout,
                  std::optional<std::int64_t>* start, std::string* said, Failure* failure);

}  // namespace wallprobe
