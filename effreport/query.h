// The accounting asked by effreport itself: which jobs a query names, the
// sacct command that lists them, the window it covers, and what sacct's end
// means for the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program_run.h"

namespace effreport {

// The columns effreport reads best: the listing of the recommended command
// in the help, the README and the manual page.
inline constexpr char kSacctFields[] =
    "JobID,User,NCPUS,Start,Elapsed,Timelimit,State,ReqMem,AllocTRES,MaxRSS,TotalCPU,TRESUsageInTot,"
    "TRESUsageInMax,JobName";

// The time form that sacct is told to print, which the listing reader takes.
inline constexpr char kSacctTimeFormat[] = "SLURM_TIME_FORMAT=standard";

// The window without --job and --since: the last seven days.
inline constexpr char kDefaultSince[] = "now-7days";
// With --job and without --since: any time. sacct's own default for jobs
// asked by ID is the epoch; this day is after it in every time zone.
inline constexpr char kAnyTimeSince[] = "1970-01-02T00:00:00";
// The window's end without --until. sacct is always told it: with --state
// and no --endtime, its window ends a second after --starttime, so that a
// job ending later is not listed.
inline constexpr char kDefaultUntil[] = "now";

inline constexpr std::int64_t kDefaultQueryTimeout = 300;

// The exit status of a report whose sacct failed: it could not be run, did
// not finish in time, or said it could not list the jobs.
constexpr int kExitQueryFailed = 2;

// What the query options asked. Lists are kept as given, comma-separated,
// several options of one kind joined by commas; none holds an empty item.
struct Query {
  bool asked = false;  // some query option was given
  std::string jobs;
  std::string users;
  bool all_users = false;
  std::string since;
  std::string until;
  std::string states;
  std::string partitions;
  std::string accounts;
  std::string cluster;
  std::int64_t timeout = kDefaultQueryTimeout;
};

// The sacct command of the query, "sacct" first, each value one argument
// (--name=VALUE) whatever it holds: the fields, --noconvert, --parsable2,
// and always an explicit --starttime.
std::vector<std::string> SacctArguments(const Query& query);

// The line, with its line feed, that says which window the query asks for.
std::string WindowNote(const Query& query);

// The environment sacct runs with: `environment` (NAME=VALUE items) without
// sacct's own input variables (SACCT_*), which could change its columns,
// and without the scheduler clients' variables that a job sets (SLURM_*,
// ...), but for SLURM_CONF and SLURM_CLUSTERS, which say which cluster to
// ask; with kSacctTimeFormat.
std::vector<std::string> SacctEnvironment(const char* const* environment);

// Whether a listing held a line after its title line, from its bytes as
// they come.
class ListingStart {
 public:
  void Take(std::string_view bytes);
  bool Listed() const { return listed_; }

 private:
  bool titles_read_ = false;
  bool listed_ = false;
};

// The message, with its line feed, that ends a report whose sacct failed:
// it could not be started, did not finish within the query's timeout, was
// ended by a signal, or exited with a status other than 0 (its standard
// error quoted); or, for a query by --job, listed nothing (`listed` false),
// which is all sacct does for jobs it does not know. Empty when sacct
// listed what it was asked for, or was ended only for its output left
// unread (the report stopped on its own).
std::string SacctFailure(const Query& query, const jobtools::ProgramEnd& end, bool listed);

// What sacct said on standard error beside a listing it completed: each
// line as a message quotes a text (Printable), with its line feed, and
// "..." on a line of its own when it said more than was kept.
std::string SacctWarnings(const jobtools::ProgramEnd& end);

}  // namespace effreport
