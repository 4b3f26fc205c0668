// The command line: options, then INPUT and OUTPUT; and how to use it.
#pragma once

#include <string>

#include "report.h"

namespace effreport {

// The line printed after the reason why a command line cannot be run.
inline constexpr char kUsageLine[] = "Usage: effreport [OPTION]... INPUT [OUTPUT]\n";

enum class Request {
  kReport,   // run the report
  kHelp,     // print HelpText()
  kVersion,  // print VersionText()
};

struct ReportArguments {
  Request request = Request::kReport;
  ReportOptions options;
  const char* input = nullptr;   // "-": standard input
  const char* output = nullptr;  // none (or "-"): standard output alone
};

// Reads [OPTION]... INPUT [OUTPUT] from argv[1..]. Options are GNU long
// options (--name=VALUE or --name VALUE): every argument that begins with
// "--" is one, wherever it stands, until "--"; the others, "-" among them,
// are INPUT, OUTPUT and arguments after OUTPUT, which are ignored. With
// --help or --version nothing after it is read. False, with the message
// (without its line feed) in `error`, for an unknown option, an option
// without its value or with one it does not take, a format other than
// table, csv, tsv and json, and no INPUT ("Insufficient command-line
// arguments"); a name or value from the command line in it is Printable
// (printable.h).
bool ReadArguments(int argc, const char* const* argv, ReportArguments* arguments, std::string* error);

// The usage line, what the program does, its options and the sacct command
// whose listing it reads best.
std::string HelpText();

// "effreport (jobtools) VERSION", line feed included.
std::string VersionText();

}  // namespace effreport
