/*
 * Turns a Query into the sacct command, its environment and a note on its window, then turns the
 * way sacct ended into text for the user. SacctArguments and WindowNote choose the window by the
 * same rule and must change together, or the note would tell of another window than the one asked
 * for. ListingStart takes the listing's bytes as they come and answers what SacctFailure needs as
 * `listed`.
 */
#include "query.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "client_environment.h"
#include "printable.h"

namespace effreport {
namespace {

// sacct's own input variables (SACCT_FORMAT, ...), beside the clients'.
constexpr std::string_view kSacctPrefixes[] = {"SACCT_"};

std::string SignalName(int signal) {
  const char* name = sigabbrev_np(signal);
  // sigabbrev_np leaves out the "SIG" and gives null for a number without a name: 15 gives
  // "SIGTERM", an unnamed 40 gives "signal 40".
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

void AddOption(std::vector<std::string>* arguments, std::string_view name, const std::string& value) {
  // An empty value means the option was not given, so callers pass every field without a test.
  if (value.empty()) return;
  std::string argument(name);
  argument += '=';
  argument += value;
  arguments->push_back(std::move(argument));
}

}  // namespace

std::vector<std::string> SacctArguments(const Query& query) {
  std::vector<std::string> arguments = {"sacct", "--noconvert", "--parsable2",
                                        std::string("--format=") + kSacctFields};
  // The choice makes a temporary string, which this reference keeps alive to the end of the
  // function.
  const std::string& since =
      !query.since.empty() ? query.since : (query.jobs.empty() ? kDefaultSince : kAnyTimeSince);
  AddOption(&arguments, "--starttime", since);
  AddOption(&arguments, "--endtime", !query.until.empty() ? query.until : kDefaultUntil);
  AddOption(&arguments, "--jobs", query.jobs);
  if (query.all_users) arguments.emplace_back("--allusers");
  AddOption(&arguments, "--user", query.users);
  AddOption(&arguments, "--state", query.states);
  AddOption(&arguments, "--partition", query.partitions);
  AddOption(&arguments, "--accounts", query.accounts);
  AddOption(&arguments, "--clusters", query.cluster);
  return arguments;
}

std::string WindowNote(const Query& query) {
  std::string note = "Window: ";
  if (!query.since.empty()) {
    note += "from " + jobtools::Printable(query.since);
  } else if (!query.jobs.empty()) {
    note += "any time (--job without --since)";
  } else {
    note += std::string("from ") + kDefaultSince + " (the last 7 days; --since=TIME for another start)";
  }
  note += " to " + (query.until.empty() ? std::string(kDefaultUntil) : jobtools::Printable(query.until));
  note += '\n';
  return note;
}

std::vector<std::string> SacctEnvironment(const char* const* environment) {
  std::vector<std::string> kept = jobtools::ClientEnvironment(environment, kSacctPrefixes);
  kept.emplace_back(kSacctTimeFormat);
  return kept;
}

void ListingStart::Take(std::string_view bytes) {
  // The title line may come split over several calls: bytes are passed over until its line feed is
  // seen. With "JobID|User\n" alone nothing is listed yet; the next byte, in this call or a later
  // one, sets listed_.
  if (listed_ || bytes.empty()) return;
  if (!titles_read_) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) return;
    titles_read_ = true;
    bytes.remove_prefix(end + 1);
  }
  listed_ = !bytes.empty();
}

std::string SacctFailure(const Query& query, const jobtools::ProgramEnd& end, bool listed) {
  if (end.error != 0) {
    return std::string("Can't run sacct: ") + std::strerror(end.error) +
           (end.not_found ? " (no sacct on PATH: is SLURM's client installed?)\n" : "\n");
  }
  if (end.timed_out) {
    return "sacct did not finish within " + std::to_string(query.timeout) +
           " s (--timeout=SECONDS gives it longer)\n";
  }
  if (end.stop_signal != 0) return "sacct was stopped by " + SignalName(end.stop_signal) + "\n";
  // sacct's own words, each line as a message quotes a text.
  std::string words;
  std::string_view rest = end.errors;
  while (!rest.empty()) {
    // Without a line feed find gives npos, which min turns into the rest of the text.
    const std::size_t line_end = std::min(rest.find('\n'), rest.size());
    // Empty lines are dropped here: "a\n\nb" gives two items joined by "; ".
    if (line_end > 0) {
      if (!words.empty()) words += "; ";
      words += jobtools::Printable(rest.substr(0, line_end));
    }
    // A last line without a line feed has nothing to skip after it, and remove_prefix must not
    // pass the end.
    rest.remove_prefix(std::min(line_end + 1, rest.size()));
  }
  if (end.errors_cut) words += " ...";
  const std::string said = words.empty() ? std::string() : ": " + words;
  // Tested before signal and status, so that a sacct whose output was left unread gives no message
  // however it ended.
  if (end.left_unread) return "";
  if (end.signal != 0) return "sacct was ended by " + SignalName(end.signal) + said + "\n";
  if (end.status != 0) return "sacct failed with status " + std::to_string(end.status) + said + "\n";
  // Only a query by --job fails on an empty listing; for others it is a valid answer.
  if (!query.jobs.empty() && !listed) {
    return "sacct lists no job of --job=" + jobtools::Printable(query.jobs) + said + "\n";
  }
  return "";
}

std::string SacctWarnings(const jobtools::ProgramEnd& end) {
  std::string said;
  std::string_view rest = end.errors;
  while (!rest.empty()) {
    const std::size_t line_end = std::min(rest.find('\n'), rest.size());
    // Empty lines stay, unlike in SacctFailure.
    said += jobtools::Printable(rest.substr(0, line_end));
    said += '\n';
    rest.remove_prefix(std::min(line_end + 1, rest.size()));
  }
  if (end.errors_cut) said += "...\n";
  return said;
}

}  // namespace effreport
