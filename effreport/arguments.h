// The command line: options, then INPUT and OUTPUT; and how to use it.
#pragma once

#include <string>

#include "query.h"
#include "report.h"

namespace effreport {

// The line printed after the reason why a command line cannot be run.
inline constexpr char kUsageLine[] = "Usage: effreport [OPTION]... INPUT [OUTPUT]\n";
// The same, after a command line that holds a query option.
inline constexpr char kQueryUsageLine[] = "Usage: effreport [OPTION]... QUERY-OPTION...\n";

enum class Request {
  kReport,   // run the report
  kHelp,     // print HelpText()
  kVersion,  // print VersionText()
};

struct ReportArguments {
  Request request = Request::kReport;
  ReportOptions options;
  Query query;                   // query.asked: sacct lists the jobs, no INPUT
  const char* input = nullptr;   // "-": standard input
  const char* output = nullptr;  // none (or "-"): standard output alone
};

// Reads [OPTION]... INPUT [OUTPUT], or [OPTION]... QUERY-OPTION... (the
// options that ask sacct for the jobs: --job, --user, --all-users, --since,
// --until, --state, --partition, --account, --cluster, --timeout) without
// INPUT, from argv[1..]. Options are GNU long
// options (--name=VALUE or --name VALUE): every argument that begins with
// "--" is one, wherever it stands, until "--"; the others, "-" among them,
// are INPUT, OUTPUT and arguments after OUTPUT, which are ignored. With
// --help or --version nothing after it is read. False, with the message
// (without its line feed) in `error`, for an unknown option, an option
// without its value or with one it does not take, a format other than
// table, csv, tsv and json, an empty value or list item of a query option,
// --user with --all-users, a --timeout that is not a whole number of
// seconds of at least 1, a query option with INPUT, and neither INPUT nor
// a query option ("Insufficient command-line arguments"); a name or value from the command line in it is
// Printable (printable.h). On a refusal, arguments->query.asked still says whether a query option was read,
// for the usage line to show.
bool ReadArguments(int argc, const char* const* argv, ReportArguments* arguments, std::string* error);

// The usage line, what the program does, its options and the sacct command
// whose listing it reads best.
std::string HelpText();

// "effreport (jobtools) VERSION", line feed included.
std::string VersionText();

}  // namespace effreport
