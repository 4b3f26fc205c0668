// Reading sacct's parsable listing (--parsable2, or --parsable with one more
// "|" at the end of every line).
//
// The first line names the columns, separated by "|"; JobID, User, NCPUS,
// Start, Elapsed, ReqMem, MaxRSS and TotalCPU must be among them, in any
// order; other columns are allowed and not looked at. Every further line has
// as many "|" as the first.
//
// A line whose JobID holds no "." is a job line (array tasks "261_1" and
// heterogeneous components "123+0" included); the others are its steps
// ("261_1.batch", "123+0.0"). Current schedulers print User and ReqMem on
// job lines only and MaxRSS on step lines only, so a step takes a blank User
// or ReqMem from the job line before it that has the same JobID up to the
// first ".". Every line with a MaxRSS gives one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job_record.h"

namespace effreport {

// The columns the report reads.
enum class Column : std::int8_t { kJobId, kUser, kNcpus, kStart, kElapsed, kReqMem, kMaxRss, kTotalCpu };
inline constexpr std::size_t kColumnCount = 8;

// How many "|"-separated fields every line has (the empty one after the
// trailing "|" of --parsable included) and which column each field holds.
struct ParsableColumns {
  std::size_t fields = 0;
  std::vector<std::int8_t> column_of_field;  // a Column, or -1: not read
};

// The columns named by `titles`, a first line without its line end; none
// when it is not a parsable listing's title line. Every title must be
// non-empty, except the last one when the line ends in "|". A title that
// occurs twice counts where it first occurs.
std::optional<ParsableColumns> ReadParsableTitles(std::string_view titles);

// For a first line that holds a "|" but for which ReadParsableTitles gives
// no columns: what a parsable listing's first line needs, then which of the
// titles it must name are not there ("Titles not found: TotalCPU") and, if
// so, the first title that is empty ("Column 6 has no title."); each line
// ends in a line feed.
std::string ParsableTitlesProblem(std::string_view titles);

// What the steps of the current job need from its job line. Its texts are
// copies, reused from job to job.
struct CurrentJob {
  bool known = false;  // a job line has been read
  std::string job_id;
  std::string user;
  std::string req_mem;
};

struct ParsableLineResult {
  enum class Kind { kNoRow, kRow, kFailure };
  Kind kind = Kind::kNoRow;
  JobRecord record;     // when kRow; its texts view the line and `job`
  std::string failure;  // when kFailure: the message to print, without line feed
};

// Reads one line (without its line end) of a listing whose titles gave
// `columns`; a job line becomes the `job` that later steps refer to.
//
// Values are read strictly; any of these ends the report with its message:
//   - a field count other than the titles':
//       "Don't know how to parse line |<line>| (<n> fields, the titles name <m>)"
//   - an empty JobID, or an empty User or ReqMem on a row's line and its job's
//     line: "Don't know how to parse JobID ||" and so on;
//   - a step that needs its job line when the last job line was another job's
//     or there was none: "No job line for step |<JobID>|";
//   - NCPUS not a whole decimal integer of at least 0:
//       "Don't know how to parse NCPUS |...|";
//   - Elapsed not as sacct prints it, D-HH:MM:SS (one to nine digits of
//     days) or HH:MM:SS, TotalCPU not that or MM:SS.mmm, or minutes or
//     seconds of 60 or more:
//       "Don't know how to parse Elapsed |...|", "... TotalCPU |...|";
//   - ReqMem or MaxRSS not a number with an optional unit K, M, G, T or P
//     (ReqMem then with an optional "n" or "c"):
//       "Don't know how to parse ReqMem |...|", "... MaxMem |...|";
//   - a figure that is not finite (a memory size beyond what a double
//     holds, or the memory efficiency of one): the message of
//     FiguresAreFinite (line_parse.h).
// A line with an empty MaxRSS gives no row and needs no other value.
//
// Memory: K, M, G, T and P are powers of 1024 of a kilobyte's 1024 bytes; a
// bare number is bytes (as sacct --noconvert prints MaxRSS). ReqMem is taken
// as it stands: without a suffix it is the job's whole request, with "n" a
// per-node and with "c" a per-CPU request, neither multiplied.
//
// Start: split into date and time of day at its first blank or, failing
// that, at a "T" after a digit ("2026-12-16T19:37:02"); any other text
// ("None", "Unknown") is printed whole before the "@".
ParsableLineResult ParseParsableLine(const ParsableColumns& columns, CurrentJob& job, std::string_view line);

// The message for a line (without its line end) that is not read at all:
// one holding a NUL byte, the first at `nul`, each shown as "^@":
//   "Don't know how to parse line |<line>| (a NUL byte at character <n>)"
// or, when `nul` is npos, the last line of a listing that ends without a
// line feed (cut short):
//   "Don't know how to parse line |<line>| (the listing ends in it, without a line feed)"
std::string DamagedLineMessage(std::string_view line, std::size_t nul);

}  // namespace effreport
