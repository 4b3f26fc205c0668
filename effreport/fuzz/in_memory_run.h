// The whole report on a listing held in memory, for the fuzzers: read whole
// or dribbled in through short reads, with or without an output file.
#pragma once

#include <string>
#include <string_view>

#include "report.h"

namespace effreport_fuzz {

struct Outcome {
  int status = 0;
  std::string to_stdout;
  std::string to_file;
};

// Runs the report on `listing`. With `dribble` the reads are short, of the
// sizes that straddle the driver's 1023-byte pieces; with `with_file` the
// second output is collected too. Aborts when the report reads the input
// again after its end.
Outcome RunInMemory(std::string_view listing, const effreport::ReportOptions& options, bool dribble,
                    bool with_file);

}  // namespace effreport_fuzz
