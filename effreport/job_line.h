// The fixed-width listing: its title line and its job lines, whose ten
// fields are found by separator masks (simd.h) and read into a record.
//
// A job line holds ten fields, as the listing's column titles name them:
//   JobID User NCPUS StartDate StartTime Elapsed ReqMem AveRSS MaxRSS TotalCPU
// (the Start column arrives as two words, a date and a time of day).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "figures.h"
#include "line_input.h"
#include "listing_layout.h"

namespace effreport {

// A fixed-width listing's first line must begin with these 116 characters.
inline constexpr std::string_view kColumnTitles =
    "               JobID      User      NCPUS               Start    Elapsed     ReqMem     AveRSS     "
    "MaxRSS"
    "   TotalCPU";
static_assert(kColumnTitles.size() == 116);

// How the fixed-width listing's values are read: NCPUS a whole int, the
// durations lenient, ReqMem by "Mn" x1024, "Gn" x1024x1024 and "Mc" x1024,
// MaxRSS by "K", "M" x1024 and "G" x1024x1024, each unit looked for
// anywhere in the text.
inline constexpr SizeUnit kJobLineReqMemUnits[] = {{"Mn", 1024.0}, {"Gn", 1024.0 * 1024.0}, {"Mc", 1024.0}};
inline constexpr SizeUnit kJobLineMaxRssUnits[] = {{"K", 1.0}, {"M", 1024.0}, {"G", 1024.0 * 1024.0}};
inline constexpr SizeRules kJobLineReqMem{kJobLineReqMemUnits, true};
inline constexpr SizeRules kJobLineMaxRss{kJobLineMaxRssUnits, true};
inline constexpr ValueRules kJobLineRules{true, false, kJobLineReqMem, kJobLineMaxRss};

// Number of fields: maximal runs of characters other than blank, tab,
// carriage return and line feed. Form feed and vertical tab belong to fields.
int CountFields(std::string_view line);

// The longest piece of the listing read as one line: a longer line is read
// as pieces of this size.
inline constexpr std::size_t kPieceChars = 1023;

// A piece of the listing as the report reads it, and what its text gave.
struct JobPiece {
  std::size_t length;  // 0: the window holds no whole piece
  LineResult result;
};

// Reads the first piece of `window` (not empty): up to and including its
// first line feed or, without one, the whole window when `whole` says so;
// its text ends at a NUL or the line feed. A text of other than ten fields
// gives kNoRow; else its ten words (split at C's white space, missing ones
// empty) are read by kJobLineRules into `record`, as ReadRecord says. With
// `job_lines` set, a text of eight fields (AveRSS and MaxRSS blank) whose
// first holds no "." is a job line, read as kJob with no memory used, and
// one whose first holds a "." a step without memory, kStep.
JobPiece ReadJobPiece(std::string_view window, bool whole, JobRecord* record, std::string* err,
                      bool job_lines = false);

// The fixed-width listing read piece by piece, after its title line.
struct FixedWidthLayout {
  bool job_lines = false;
  CurrentJob job;

  static bool Unfinished(std::string*) { return false; }
  static bool HasState() { return false; }

  [[gnu::always_inline]] std::optional<LineResult> Next(Input& in, JobRecord* record, std::string* err) {
    if (job_lines) [[unlikely]]
      return NextForJobs(in, record, err);
    return NextPiece(in, record, err);
  }

 private:
  [[gnu::always_inline]] std::optional<LineResult> NextPiece(Input& in, JobRecord* record, std::string* err) {
    for (;;) {
      // Pieces of at most kPieceChars, found and read in one pass; one that
      // a failed read cut short is not taken.
      const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
      if (available != 0) {
        const bool whole = available >= kPieceChars || (in.at_end && !in.failed);
        const JobPiece piece =
            ReadJobPiece(std::string_view(in.begin, available < kPieceChars ? available : kPieceChars), whole,
                         record, err, job_lines);
        if (piece.length != 0) {
          in.begin += piece.length;
          return piece.result;
        }
      }
      if (in.at_end) return std::nullopt;
      Refill(in);
    }
  }

  // With job_lines: the job line read before settled as the current job,
  // and a piece that gives a row or a job and whose JobID holds no "." begun
  // as the next (its JobID and User, in that order on the line).
  [[gnu::always_inline]] std::optional<LineResult> NextForJobs(Input& in, JobRecord* record,
                                                               std::string* err) {
    job.Settle();
    const std::optional<LineResult> got = NextPiece(in, record, err);
    if (got && (*got == LineResult::kRow || *got == LineResult::kJob) &&
        record->job_id.find('.') == std::string_view::npos) {
      const char* const begin = record->job_id.data();
      job.Begin(std::string_view(begin,
                                 static_cast<std::size_t>(record->user.data() + record->user.size() - begin)),
                record->job_id, record->user);
    }
    return got;
  }
};
static_assert(ListingLayout<FixedWidthLayout>);

}  // namespace effreport
