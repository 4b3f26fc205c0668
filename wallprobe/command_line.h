#pragma once
// command_line: the command lines wallprobe runs, the quoting that keeps every value in them one word, and
// running one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"

namespace wallprobe {

// The command lines, as the shell runs them. Every value from outside (node
// list, partition, job options, a word read back, the temporary file's path)
// is quoted so that it stays one literal word. `srun` and `date` run in UTC, so that the
// times passed between them never fall into an hour that a daylight-saving
// change in the caller's zone repeats, and `srun` prints its times in its
// standard form whatever the caller's environment selects:
//   TZ=UTC0 date '+%FT%H:%M:%S' > FILE
//   TZ=UTC0 date '--date=WORD' +%s > FILE
//   TZ=UTC0 SLURM_TIME_FORMAT=standard srun --test-only --nodes=NODES
//     '--nodelist=NODELIST' '--partition=PARTITION' --ntasks=N ['OPTION']...
//     --time=HH:MM:SS 2>&1 | sed 's/^srun: Job [0-9]* to start at //g'
//     | sed 's/ using [0-9]* processors on NODELIST/ /g' > FILE
//   sinfo --noheader '--partition=PARTITION' '--format=%R %a %l' > FILE 2>/dev/null
//   sacctmgr --noheader --parsable2 show user 'USER' withassoc
//     format=DefaultAccount,Cluster,Account,Partition,MaxWall,DefaultQOS,QOS,GrpTRES,MaxTRES,MaxTRESPerNode
//     > FILE 2>/dev/null && sacctmgr --noheader --parsable2 show qos
//     format=Name,MaxWall,GrpTRES,MaxTRES,MaxTRESPerNode,MaxTRESPerUser,MaxTRESPerAccount
//     >> FILE 2>/dev/null
//   rm -f FILE
// Each command is given `timeout` seconds; one that takes longer is ended
// and its query fails (kNoAnswer, naming it). Each runs in this program's
// environment less the scheduler clients' input variables (SLURM_*,
// SLURMD_*, SRUN_*, SINFO_*) but SLURM_CONF and SLURM_CLUSTERS, so that a
// probe run inside a job is not shaped like that job. The accounts'
// associations are asked without a shell (AccountsArgv).

// The job every trial asks for; only its wall time changes from trial to
// trial.
struct TrialJob {
  std::string node_list;
  std::string partition;
  std::int32_t task_count = 1;
  std::int64_t node_count = 1;
  // Further srun arguments ("--mem=4G", "--exclusive"), each passed as one
  // literal word.
  std::vector<std::string> options;
};

// ---- Quoting

// The longest command line the shell can be given: Linux takes no single
// argument longer than 128 KiB, its ending NUL included.
inline constexpr std::size_t kMaxCommandLine = 128 * 1024 - 1;

// `text` as one literal word for the POSIX shell: in single quotes, each
// single quote inside written as '\''. The empty text becomes ''.
std::string ShellQuote(std::string_view text);

// `text` as a sed basic regular expression that matches exactly that text,
// for use between the slashes of an s command. The BRE special characters
// \ . [ * ^ $ and the slash get a backslash; ] needs none, since no bracket
// expression can open. A line feed becomes \n, which keeps the sed command
// on one line and matches only a line feed.
std::string SedLiteral(std::string_view text);

// ---- The command lines

// The fields asked of sacctmgr: of the user's associations, of every QOS,
// and of the accounts' associations (those of no user), whose group limits
// apply to all below them; and how many each line has.
inline constexpr std::string_view kAssociationFields =
    "DefaultAccount,Cluster,Account,Partition,MaxWall,DefaultQOS,QOS,GrpTRES,MaxTRES,MaxTRESPerNode";
inline constexpr std::size_t kAssociationFieldCount = 10;
inline constexpr std::string_view kQosFields =
    "Name,MaxWall,GrpTRES,MaxTRES,MaxTRESPerNode,MaxTRESPerUser,MaxTRESPerAccount";
inline constexpr std::size_t kQosFieldCount = 7;
inline constexpr std::string_view kAccountFields = "Cluster,Account,ParentName,GrpTRES";
inline constexpr std::size_t kAccountFieldCount = 4;

// Each writes its answer into the file at `temp_path`, as shown above.
std::string ClockCommand(std::string_view temp_path);
std::string EpochCommand(std::string_view word, std::string_view temp_path);
std::string SchedCommand(const TrialJob& job, std::int64_t wall_time, std::string_view temp_path);
std::string StateCommand(std::string_view partition, std::string_view temp_path);
std::string LimitsCommand(std::string_view user, std::string_view temp_path);
std::string RemoveCommand(std::string_view temp_path);

// sacctmgr --noheader --parsable2 show assoc where user=
//   format=Cluster,Account,ParentName,GrpTRES
// as its words, for a run without a shell.
std::vector<std::string> AccountsArgv();

// Whether the scheduler's command line for this job is short enough for the
// shell (kMaxCommandLine); a shorter wall time gives no longer a line.
bool SchedCommandFits(const TrialJob& job, std::int64_t wall_time);

// ---- Running

// Runs a command line through /bin/sh, as jobtools::RunProgram runs a
// program (in a process group of its own, bounded by `timeout` seconds,
// ended with this program, its standard input /dev/null), with the
// environment `environment` (NAME=VALUE items), not this program's. Its
// standard output and error are this program's: a command line redirects
// what it needs. Not started (error EMFILE) when too few descriptors are
// left for the shell's redirections.
jobtools::ProgramEnd RunCommandLine(const std::string& command, std::int64_t timeout,
                                    const std::vector<std::string>& environment);

}  // namespace wallprobe
