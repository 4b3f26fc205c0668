// The whole report over an input source and one or two output sinks, free of
// any file handling so that it runs as well on an in-memory listing.
#pragma once

#include <string>

#include "job_views.h"
#include "line_input.h"
#include "report_output.h"
#include "writers.h"

namespace effreport {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 255;

// Runs the report and returns kExitSuccess or kExitFailure.
// The first line picks the listing: the fixed-width one when it begins with
// kColumnTitles (read in pieces of at most 1023 bytes by ReadJobPiece), the
// parsable one when, read whole, it names its columns (whole lines of up to
// 262143 characters, each longer one failing with "Line longer than 262143
// characters", a line with a NUL or a last one without a line feed with
// DamagedLineMessage, empty lines skipped, the others read by
// ReadParsableLine); else "Bad header!" with the expected and the actual
// first line (an empty input has an empty one), then ParsableTitlesProblem
// when it holds a "|", goes to `to_stdout` alone. Then the report's title
// line and the rows go to `to_stdout` and, unless it is empty, `to_file`,
// in large blocks, each to the file first; a line that fails ends the run
// after the rows before it with its message in both. A failed read ends the
// run at once after the rows of the lines read whole before it; the caller
// says why.
// `options` choose the rows and their layout (writers.h); a failure's
// message is the same in every format.
// When the listing has State, a step whose State is not final (see
// IsFinalState) gives no row of its own, and a job no row and no share of
// a summary; after a complete report `note`, unless null, is set to the
// line that says how many were left out and why (empty when none was),
// for the caller to write to standard error.
int RunReport(const ReadInput& read, const WriteOutput& to_stdout, const WriteOutput& to_file,
              const ReportOptions& options = {}, std::string* note = nullptr);

}  // namespace effreport
