#include "scheduler.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "client_environment.h"
#include "command_line.h"
#include "temp_file.h"
#include "text.h"

extern char** environ;

namespace wallprobe {

namespace {

constexpr char kNoSchedulerAnswer[] = "wallprobe: no answer from the scheduler: ";
constexpr char kNoClock[] = "wallprobe: no time from the clock: ";

// The shell's status for a command it could not find or run.
constexpr int kCommandNotFound = 127;
constexpr int kCommandNotRunnable = 126;

// Allocation failures that say the request could not be judged, not that it
// does not fit: the controller cannot be reached or answered badly, or a name
// in the request (or the caller's account) is unknown to it or not the
// caller's to use.
constexpr std::string_view kNotJudged[] = {
    "Unable to contact slurm controller",
    "Socket timed out on send/recv operation",
    "Zero Bytes were transmitted or received",
    "Communication connection failure",
    "Protocol authentication error",
    "Slurm backup controller in standby mode",
    "Invalid node name specified",
    "Invalid partition name specified",
    "Invalid account or account/partition combination specified",
    "Invalid qos specification",
    "Invalid user id",
    // A job option that names something the scheduler does not have.
    "Invalid generic resource (gres) specification",
    "Invalid Trackable RESource (TRES) specification",
    "Invalid feature specification",
    "Requested reservation is invalid",
    "Access denied to requested reservation",
    // The reason was lost ("allocation failure: No error"), so nothing says
    // the request does not fit.
    "allocation failure: No error",
};

// ---- Reading the answers

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether `word` is a date-time in the scheduler's standard form (and the
// clock's): YYYY-MM-DDThh:mm:ss, the year of four or more digits.
bool IsDateTime(std::string_view word) {
  // The fixed part after the year: -MM-DDThh:mm:ss.
  constexpr std::string_view kShape = "-00-00T00:00:00";
  if (word.size() < 4 + kShape.size()) return false;
  const std::size_t year_digits = word.size() - kShape.size();
  if (!IsDigits(word.substr(0, year_digits))) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = word[year_digits + i];
    if (kShape[i] == '0' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

enum class AnswerKind {
  kStart,      // `start` is the date-time the job would start at
  kNotPlaced,  // the request cannot be placed (too large, too long, policy)
  kNone,       // neither: an error, or a request the scheduler could not judge
};

struct SchedAnswer {
  AnswerKind kind = AnswerKind::kNone;
  std::string start;
  std::string line;  // the deciding line, for kNotPlaced
};

// Reads srun's answer as the pipeline leaves it (see scheduler.h).
SchedAnswer ReadSchedAnswer(std::string_view answer) {
  std::string_view text = answer;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    std::string word = FirstWord(line);
    if (word.find("allocation") != std::string::npos) {
      // srun may have said the reason on a line of its own first.
      const std::string_view said = answer.substr(0, answer.size() - text.size());
      for (const std::string_view reason : kNotJudged) {
        if (said.find(reason) != std::string_view::npos) return {AnswerKind::kNone, {}, {}};
      }
      return {AnswerKind::kNotPlaced, {}, FirstLine(line)};
    }
    if (IsDateTime(word)) return {AnswerKind::kStart, std::move(word), {}};
  }
  return {};
}

// A time limit as sinfo writes it (D-HH:MM:SS, H:MM:SS, M:SS) in seconds;
// -1 for "infinite"; nothing when it is neither.
std::optional<std::int64_t> ReadTimeLimit(std::string_view text) {
  if (text == "infinite" || text == "UNLIMITED") return -1;
  std::int64_t days = 0;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    if (!IsDigits(text.substr(0, dash))) return std::nullopt;
    days = ReadInteger(text.substr(0, dash)).value;
    text = text.substr(dash + 1);
  }
  std::int64_t parts[3] = {0, 0, 0};
  int count = 0;
  while (count < 3) {
    const auto colon = text.find(':');
    const std::string_view part = text.substr(0, colon);
    if (!IsDigits(part) || part.size() > 9) return std::nullopt;
    parts[count++] = ReadInteger(part).value;
    if (colon == std::string_view::npos) break;
    text = text.substr(colon + 1);
    if (count == 3) return std::nullopt;
  }
  if (count < 2 || (dash != std::string_view::npos && count < 3)) return std::nullopt;
  const std::int64_t hours = count == 3 ? parts[0] : 0;
  const std::int64_t minutes = parts[count - 2];
  const std::int64_t seconds = parts[count - 1];
  return ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
}

// The pieces of `text` between its `separator`s, in order: the partitions
// of a comma-separated list, the fields of a line that sacctmgr
// --parsable2 prints.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text = text.substr(at + 1);
  }
}

bool IsClosedState(std::string_view state) {
  // sinfo writes "inactive" in full unless a field width cuts it.
  return state == "down" || state == "inact" || state == "inactive" || state == "drain";
}

// Reads sinfo's lines "NAME STATE LIMIT" (see scheduler.h) into `info`;
// false when a line is none such, or there is none.
bool ReadPartitionLines(std::string_view text, std::string_view partition, PartitionInfo* info) {
  struct Line {
    std::string name;
    bool closed;
    std::optional<std::int64_t> limit;
  };
  std::vector<Line> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
      return false;
    const std::string_view state = line.substr(first + 1, second - first - 1);
    if (state != "up" && !IsClosedState(state)) return false;
    lines.push_back(
        {std::string(line.substr(0, first)), IsClosedState(state), ReadTimeLimit(line.substr(second + 1))});
  }
  if (lines.empty()) return false;

  info->closed = std::all_of(lines.begin(), lines.end(), [](const Line& line) { return line.closed; });
  // A job asked for in a list may start in any open partition of it: the
  // closed ones are left out of the trials, and the longest MaxTime of the
  // open ones bounds the answer.
  info->max_time.reset();
  info->max_time_read = true;
  std::int64_t longest = 0;
  for (const Line& line : lines) {
    if (line.closed) continue;
    if (!line.limit) {
      info->max_time_read = false;
    } else if (*line.limit < 0 || longest < 0) {
      longest = -1;
    } else {
      longest = std::max(longest, *line.limit);
    }
  }
  if (info->max_time_read && longest >= 0 && !info->closed) info->max_time = longest;
  std::string open;
  bool left_out = false;
  for (const std::string_view name : SplitAt(partition, ',')) {
    const bool closed = std::any_of(lines.begin(), lines.end(),
                                    [&](const Line& line) { return line.closed && line.name == name; });
    const bool open_too = std::any_of(lines.begin(), lines.end(),
                                      [&](const Line& line) { return !line.closed && line.name == name; });
    if (closed && !open_too) {
      left_out = true;
      continue;
    }
    if (!open.empty()) open += ',';
    open += name;
  }
  if (left_out && !open.empty()) info->open_partitions = open;
  return true;
}

// A MaxWall as sacctmgr prints it: empty for none (nothing), else a time
// limit; false when it is neither.
bool ReadMaxWall(std::string_view text, std::optional<std::int64_t>* seconds) {
  seconds->reset();
  if (text.empty()) return true;
  const auto limit = ReadTimeLimit(text);
  if (!limit) return false;
  if (*limit >= 0) *seconds = limit;
  return true;
}

// What sacctmgr says of the accounts: each one's parent and GrpTRES, by
// AccountKey.
struct Account {
  std::string parent;
  std::string grp_tres;
};
using Accounts = std::map<std::string, Account>;

std::string AccountKey(std::string_view cluster, std::string_view account) {
  std::string key(cluster);
  key += '|';  // a character that sacctmgr's fields cannot hold
  key += account;
  return key;
}

// The first resource limit of the job's QOS and association chain that
// the job's size alone exceeds ("association GrpTRES cpu=1"); empty when
// none does. The association's per-job limits are inherited by it, as
// sacctmgr shows them; a GrpTRES holds for everything below it, so the
// accounts above count too, up to the root.
struct Limited {
  std::string grp_tres;
  std::string max_tres;
  std::string max_tres_per_node;
};
struct QosLimits {
  std::optional<std::int64_t> max_wall;
  std::string grp_tres;
  std::string max_tres;
  std::string max_tres_per_node;
  std::string max_tres_per_user;
  std::string max_tres_per_account;
};

// The items of a TRES list (`limits`) whose resource `over` does not name:
// a per-job limit of the QOS is the one that holds for its resource, in the
// place of the association's, whether higher or lower.
std::string WithoutResourcesOf(std::string_view limits, std::string_view over) {
  std::vector<std::string> names;
  for (const std::string_view item : SplitAt(Trim(over), ','))
    names.emplace_back(item.substr(0, item.find('=')));
  std::string kept;
  for (const std::string_view item : SplitAt(Trim(limits), ',')) {
    if (std::find(names.begin(), names.end(), item.substr(0, item.find('='))) != names.end()) continue;
    if (!kept.empty()) kept += ',';
    kept += item;
  }
  return kept;
}

std::string ExceededLimit(const JobSize& size, const Limited& association, std::string_view cluster,
                          std::string_view account, const Accounts& accounts, const QosLimits* qos) {
  const auto check = [&](std::string_view owner, std::string_view name, std::string_view tres,
                         bool per_node) {
    const std::string item = ExceededTres(tres, size, per_node);
    return item.empty() ? item : std::string(owner) + ' ' + std::string(name) + ' ' + item;
  };
  std::string over;
  if (qos != nullptr) {
    for (const auto& [name, tres, per_node] :
         {std::tuple{"MaxTRES", &qos->max_tres, false},
          std::tuple{"MaxTRESPerNode", &qos->max_tres_per_node, true},
          std::tuple{"MaxTRESPerUser", &qos->max_tres_per_user, false},
          std::tuple{"MaxTRESPerAccount", &qos->max_tres_per_account, false},
          std::tuple{"GrpTRES", &qos->grp_tres, false}}) {
      if (over = check("QOS", name, *tres, per_node); !over.empty()) return over;
    }
  }
  const std::string max_tres =
      qos == nullptr ? association.max_tres : WithoutResourcesOf(association.max_tres, qos->max_tres);
  const std::string max_tres_per_node =
      qos == nullptr ? association.max_tres_per_node
                     : WithoutResourcesOf(association.max_tres_per_node, qos->max_tres_per_node);
  if (over = check("association", "MaxTRES", max_tres, false); !over.empty()) return over;
  if (over = check("association", "MaxTRESPerNode", max_tres_per_node, true); !over.empty()) return over;
  if (over = check("association", "GrpTRES", association.grp_tres, false); !over.empty()) return over;
  // Up the accounts; a name seen twice ends the walk.
  std::vector<std::string> seen;
  for (std::string name(account); !name.empty() && std::find(seen.begin(), seen.end(), name) == seen.end();) {
    const auto it = accounts.find(AccountKey(cluster, name));
    if (it == accounts.end()) break;
    if (over = check("association", "GrpTRES", it->second.grp_tres, false); !over.empty()) return over;
    seen.push_back(name);
    name = it->second.parent;
  }
  return {};
}

// Reads the association lines (kAssociationFieldCount fields, see
// LimitsCommand) and the QOS lines (kQosFieldCount) into `limits`; false,
// with `limits->unread` set, when they cannot be read.
bool ReadLimitLines(std::string_view text, std::string_view account, std::string_view qos,
                    std::string_view partition, const JobSize& size, const Accounts& accounts,
                    AccountLimits* limits) {
  struct Association {
    std::string account;
    std::string partition;
    std::optional<std::int64_t> max_wall;
    std::string default_qos;
    std::string qos;
    Limited limited;
  };
  std::vector<Association> associations;
  std::map<std::string, QosLimits, std::less<>> qos_limits;
  std::string default_account;
  std::string cluster;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (Trim(line).empty()) continue;
    const std::vector<std::string_view> fields = SplitAt(line, '|');
    std::optional<std::int64_t> max_wall;
    if (fields.size() == kQosFieldCount && ReadMaxWall(fields[1], &max_wall)) {
      qos_limits[std::string(fields[0])] = {max_wall,
                                            std::string(fields[2]),
                                            std::string(fields[3]),
                                            std::string(fields[4]),
                                            std::string(fields[5]),
                                            std::string(fields[6])};
      continue;
    }
    if (fields.size() != kAssociationFieldCount || !ReadMaxWall(fields[4], &max_wall)) {
      limits->unread = "sacctmgr printed a line that is no association or QOS";
      return false;
    }
    if (!cluster.empty() && fields[1] != cluster) {
      limits->unread = "sacctmgr lists associations of several clusters";
      return false;
    }
    cluster = fields[1];
    default_account = fields[0];
    if (fields[2] == (account.empty() ? std::string_view(default_account) : account)) {
      associations.push_back({std::string(fields[2]),
                              std::string(fields[3]),
                              max_wall,
                              std::string(fields[5]),
                              std::string(fields[6]),
                              {std::string(fields[7]), std::string(fields[8]), std::string(fields[9])}});
    }
  }
  if (cluster.empty()) {
    limits->unread = "sacctmgr lists no association of this user";
    return false;
  }
  // Of the partitions the job may run in, the longest MaxWall applies; a
  // resource limit refuses the job only when it does so in every one.
  bool any = false;
  bool unlimited = false;
  bool refused = true;
  std::optional<std::int64_t> longest;
  for (const std::string_view name : SplitAt(partition, ',')) {
    const Association* found = nullptr;
    for (const Association& association : associations) {
      if (association.partition == name) found = &association;
      if (association.partition.empty() && found == nullptr) found = &association;
    }
    // No association: the scheduler refuses the job itself.
    if (found == nullptr) continue;
    // SLURM's choice of a QOS when none is asked: the association's
    // default, else its only QOS, else "normal".
    std::string job_qos(qos);
    if (job_qos.empty()) job_qos = found->default_qos;
    if (job_qos.empty() && !found->qos.empty() && found->qos.find(',') == std::string::npos) {
      job_qos = found->qos;
    }
    if (job_qos.empty()) job_qos = "normal";
    const auto it = qos_limits.find(job_qos);
    const QosLimits* job_qos_limits = it == qos_limits.end() ? nullptr : &it->second;
    const std::string over =
        ExceededLimit(size, found->limited, cluster, found->account, accounts, job_qos_limits);
    if (over.empty()) {
      refused = false;
    } else if (limits->refused_by.empty()) {
      limits->refused_by = over;
    }
    // A QOS limit, where set, takes the place of the association's.
    std::optional<std::int64_t> max_wall = found->max_wall;
    std::string capped_by = "association MaxWall";
    if (job_qos_limits != nullptr && job_qos_limits->max_wall) {
      max_wall = job_qos_limits->max_wall;
      capped_by = "QOS MaxWall";
    }
    if (!max_wall) {  // one partition without a limit: none applies
      unlimited = true;
    } else if (!any || *max_wall > *longest) {
      longest = max_wall;
      limits->capped_by = capped_by;
    }
    any = true;
  }
  if (!any || !refused) limits->refused_by.clear();
  limits->max_wall = unlimited ? std::nullopt : longest;
  if (!limits->max_wall) limits->capped_by.clear();
  return true;
}

// Reads the accounts' lines (kAccountFieldCount fields) as sacctmgr prints
// them, one piece at a time: false at a line that is none such.
class AccountReader {
 public:
  explicit AccountReader(Accounts* accounts) : accounts_(accounts) {}
  bool Take(std::string_view piece) {
    for (;;) {
      const std::size_t end = piece.find('\n');
      line_ += piece.substr(0, end);
      if (end == std::string_view::npos) return line_.size() <= kLongestLine;
      if (!TakeLine()) return false;
      line_.clear();
      piece.remove_prefix(end + 1);
    }
  }
  bool Finish() { return line_.empty() || TakeLine(); }

 private:
  static constexpr std::size_t kLongestLine = 64 * 1024;
  bool TakeLine() {
    if (Trim(line_).empty()) return true;
    const std::vector<std::string_view> fields = SplitAt(line_, '|');
    if (fields.size() != kAccountFieldCount) return false;
    (*accounts_)[AccountKey(fields[0], fields[1])] = {std::string(fields[2]), std::string(fields[3])};
    return true;
  }
  Accounts* accounts_;
  std::string line_;
};

// ---- The queries

// One query under way: its file, the words its failures begin with, and
// how long each of its commands may take.
struct Query {
  const TempFile& file;
  const char* no_answer;
  std::int64_t timeout;
  std::vector<std::string> environment = jobtools::ClientEnvironment(environ);
};

bool Fail(Ending ending, std::string message, Failure* failure) {
  *failure = {ending, std::move(message), 0};
  return false;
}

bool Stopped(int signal, Failure* failure) {
  *failure = {Ending::kStopped, {}, signal};
  return false;
}

// This machine could not start the command's shell: a local failure, with
// the system's reason.
bool NotRun(const jobtools::ProgramEnd& end, Failure* failure) {
  return Fail(Ending::kLocalFailure, std::string("Can't run sh: ") + std::strerror(end.error), failure);
}

bool TimedOut(const Query& query, const char* program, Failure* failure) {
  return Fail(Ending::kNoAnswer,
              query.no_answer + std::string(program) + " did not finish within " +
                  std::to_string(query.timeout) + " s",
              failure);
}

// Says why a command left nothing usable in the file: the file could not
// take its output (a local failure), else `cause`, else the first line of
// what it printed, or that it could not be run.
bool Unusable(const Query& query, const jobtools::ProgramEnd& end, std::string_view text, std::string cause,
              Failure* failure) {
  if (!TempFileTakesData(query.file, failure)) return false;
  if (cause.empty()) cause = FirstLine(text);
  if (cause.empty()) {
    cause = end.status == kCommandNotFound || end.status == kCommandNotRunnable
                ? "a command was not found or could not be run"
                : "no output";
  }
  return Fail(Ending::kNoAnswer, query.no_answer + cause, failure);
}

// Runs `command`, whose first program is `program` and which writes into the
// query's file, and reads the file back. Fails when a stop signal came, the
// command did not finish in time, or the file cannot be read.
bool RunAndRead(const Query& query, const std::string& command, const char* program,
                jobtools::ProgramEnd* end, std::string* text, Failure* failure) {
  *end = RunCommandLine(command, query.timeout, query.environment);
  if (end->error != 0) return NotRun(*end, failure);
  if (end->stop_signal != 0) return Stopped(end->stop_signal, failure);
  if (end->timed_out) return TimedOut(query, program, failure);
  return ReadTempFile(query.file, text, failure);
}

// Converts a date-time to epoch seconds with `date`, through the file.
bool ToEpoch(const Query& query, const std::string& date_time, std::int64_t* seconds, Failure* failure) {
  jobtools::ProgramEnd end;
  std::string text;
  if (!RunAndRead(query, EpochCommand(date_time, query.file.path), "date", &end, &text, failure))
    return false;
  const Integer number = ReadInteger(text);
  if (!number.has_digits) {
    return Unusable(query, end, {}, "date could not convert |" + date_time + "|: date printed no time",
                    failure);
  }
  *seconds = number.value;
  return true;
}

bool AskClock(const Query& query, std::int64_t* now, Failure* failure) {
  jobtools::ProgramEnd end;
  std::string text;
  if (!RunAndRead(query, ClockCommand(query.file.path), "date", &end, &text, failure)) return false;
  const std::string word = FirstWord(text);
  if (!IsDateTime(word)) return Unusable(query, end, text, {}, failure);
  return ToEpoch(query, word, now, failure);
}

bool AskScheduler(const Query& query, const TrialJob& job, std::int64_t wall_time,
                  std::optional<std::int64_t>* start, std::string* said, Failure* failure) {
  jobtools::ProgramEnd end;
  std::string text;
  if (!RunAndRead(query, SchedCommand(job, wall_time, query.file.path), "srun", &end, &text, failure)) {
    return false;
  }
  const SchedAnswer answer = ReadSchedAnswer(text);
  switch (answer.kind) {
    case AnswerKind::kNotPlaced:
      start->reset();
      *said = answer.line;
      return true;
    case AnswerKind::kNone:
      return Unusable(query, end, text, {}, failure);
    case AnswerKind::kStart:
      break;
  }
  std::int64_t seconds = 0;
  if (!ToEpoch(query, answer.start, &seconds, failure)) return false;
  *start = seconds < 0 ? 0 : seconds;
  *said = "start at " + answer.start + " UTC";
  return true;
}

// Runs COMMAND, a query of `tool` for limits that a trial does not show:
// true with what it printed in `text`, or with why there is nothing to read
// in `unread` (it timed out, was not found, failed); false, with the
// failure, when this machine could not run it or a stop signal came.
bool RunLimitQuery(const Query& query, const std::string& command, std::string_view tool, std::string* unread,
                   std::string* text, Failure* failure) {
  const jobtools::ProgramEnd end = RunCommandLine(command, query.timeout, query.environment);
  if (end.error != 0) return NotRun(end, failure);
  if (end.stop_signal != 0) return Stopped(end.stop_signal, failure);
  if (end.timed_out) {
    *unread = std::string(tool) + " did not finish within " + std::to_string(query.timeout) + " s";
    return true;
  }
  if (end.status != 0) {
    *unread = std::string(tool) + (end.status == kCommandNotFound || end.status == kCommandNotRunnable
                                       ? " was not found or could not be run"
                                       : " failed");
    return true;
  }
  return ReadTempFile(query.file, text, failure);
}

bool AskPartition(const Query& query, std::string_view partition, PartitionInfo* info, Failure* failure) {
  *info = {};
  info->open_partitions = partition;
  std::string text;
  if (!RunLimitQuery(query, StateCommand(partition, query.file.path), "sinfo", &info->unread, &text,
                     failure)) {
    return false;
  }
  if (!info->unread.empty()) return true;
  if (ReadPartitionLines(text, partition, info)) {
    if (!info->max_time_read) info->unread = "sinfo gave a time limit that is none";
    return true;
  }
  info->unread = "sinfo printed no partition it knows";
  // A full /tmp leaves nothing usable of what sinfo printed.
  return TempFileTakesData(query.file, failure);
}

// The calling user's name, as the scheduler knows it; empty when there is
// none.
std::string UserName() {
  const passwd* entry = getpwuid(getuid());
  return entry == nullptr || entry->pw_name == nullptr ? std::string() : std::string(entry->pw_name);
}

// Reads the accounts' associations into `accounts`, from an sacctmgr run
// without a shell, its output read as it comes: a large cluster has many
// accounts, and only their parents and GrpTRES are kept. True, with why
// they are not all there in `unread` when they are not (sacctmgr missing,
// failing, too slow, or printing lines that are none such); false, with
// the failure, when sacctmgr cannot be started here or a stop signal came.
bool AskAccounts(const Query& query, Accounts* accounts, std::string* unread, Failure* failure) {
  jobtools::ProgramRun run({{"sacctmgr", "--noheader", "--parsable2", "show", "assoc", "where",
                             "user=", "format=" + std::string(kAccountFields)},
                            query.environment,
                            query.timeout,
                            true,
                            true});
  AccountReader reader(accounts);
  bool readable = true;
  char buffer[16 * 1024];
  for (;;) {
    const std::size_t got = run.Read(buffer, sizeof buffer);
    if (got == 0 || got == jobtools::ProgramRun::kNotRead) break;
    if (!reader.Take({buffer, got})) {
      readable = false;
      break;
    }
  }
  const jobtools::ProgramEnd end = run.Finish();
  if (end.stop_signal != 0) return Stopped(end.stop_signal, failure);
  if (end.error == ENOENT || end.error == EACCES || end.error == ENOEXEC) {
    *unread = "sacctmgr was not found or could not be run";
  } else if (end.error != 0) {
    return Fail(Ending::kLocalFailure, std::string("Can't run sacctmgr: ") + std::strerror(end.error),
                failure);
  } else if (end.timed_out) {
    *unread = "sacctmgr did not finish within " + std::to_string(query.timeout) + " s";
  } else if (!readable || !reader.Finish()) {
    *unread = "sacctmgr printed a line that is no account";
  } else if (end.status != 0) {
    *unread = "sacctmgr failed";
  }
  if (!unread->empty()) accounts->clear();
  return true;
}

bool AskLimits(const Query& query, std::string_view account, std::string_view qos, std::string_view partition,
               const JobSize& size, AccountLimits* limits, Failure* failure) {
  *limits = {};
  const std::string user = UserName();
  if (user.empty()) {
    limits->unread = "no user name for uid " + std::to_string(getuid());
    return true;
  }
  std::string text;
  if (!RunLimitQuery(query, LimitsCommand(user, query.file.path), "sacctmgr", &limits->unread, &text,
                     failure)) {
    return false;
  }
  if (!limits->unread.empty()) return true;
  Accounts accounts;
  if (!AskAccounts(query, &accounts, &limits->accounts_unread, failure)) return false;
  if (ReadLimitLines(text, account, qos, partition, size, accounts, limits)) return true;
  limits->max_wall.reset();
  limits->capped_by.clear();
  limits->refused_by.clear();
  limits->accounts_unread.clear();
  // A full /tmp leaves nothing usable of what sacctmgr printed.
  return TempFileTakesData(query.file, failure);
}

// Ends a query that `succeeded` or not: removes its file. A stop signal
// that came meanwhile overrides the outcome, and an rm that did not finish
// in time overrides a success.
bool EndQuery(const Query& query, bool succeeded, Failure* failure) {
  const jobtools::ProgramEnd end =
      RunCommandLine(RemoveCommand(query.file.path), query.timeout, query.environment);
  ReleaseTempFile(query.file);
  const bool stopped = !succeeded && failure->ending == Ending::kStopped;
  if (end.stop_signal != 0 && !stopped) return Stopped(end.stop_signal, failure);
  if (end.timed_out && succeeded) return TimedOut(query, "rm", failure);
  return succeeded;
}

}  // namespace

bool GetNowTime(std::int64_t timeout, std::int64_t* now, Failure* failure) {
  TempFile file;
  if (!CreateTempFile("now.", &file, failure)) return false;
  const Query query{file, kNoClock, timeout};
  return EndQuery(query, AskClock(query, now, failure), failure);
}

bool GetPartitionInfo(std::string_view partition, std::int64_t timeout, PartitionInfo* info,
                      Failure* failure) {
  TempFile file;
  if (!CreateTempFile("state.", &file, failure)) return false;
  const Query query{file, kNoSchedulerAnswer, timeout};
  return EndQuery(query, AskPartition(query, partition, info, failure), failure);
}

bool GetAccountLimits(std::string_view account, std::string_view qos, std::string_view partition,
                      const JobSize& size, std::int64_t timeout, AccountLimits* limits, Failure* failure) {
  TempFile file;
  if (!CreateTempFile("limits.", &file, failure)) return false;
  const Query query{file, kNoSchedulerAnswer, timeout};
  return EndQuery(query, AskLimits(query, account, qos, partition, size, limits, failure), failure);
}

bool GetSchedTime(const TrialJob& job, std::int64_t wall_time, std::int64_t timeout,
                  std::optional<std::int64_t>* start, std::string* said, Failure* failure) {
  TempFile file;
  if (!CreateTempFile("sched.", &file, failure)) return false;
  const Query query{file, kNoSchedulerAnswer, timeout};
  return EndQuery(query, AskScheduler(query, job, wall_time, start, said, failure), failure);
}

}  // namespace wallprobe
