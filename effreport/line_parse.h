// Reading one data line of the accounting listing.
//
// A data line holds ten fields, as the listing's column titles name them:
//   JobID User NCPUS StartDate StartTime Elapsed ReqMem AveRSS MaxRSS TotalCPU
// (the Start column arrives as two words, a date and a time of day).
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "job_record.h"

namespace effreport {

// Number of fields: maximal runs of characters other than blank, tab,
// carriage return and line feed. Form feed and vertical tab belong to fields.
int CountFields(std::string_view line);

struct JobLineResult {
  bool ok = false;
  JobRecord record;     // complete when ok; its text fields view `line`
  std::string failure;  // when !ok: the message to print, without line feed
};

// Parses a line for which CountFields gave 10. The ten fields are read as
// words separated by runs of any of the six white-space characters (vertical
// tab and form feed included); a word the line does not supply reads as
// empty text. Fails, in this order of precedence, when
//   - the third word is not a whole decimal integer (optional sign, digits)
//     within the range of int:      "Don't know how to parse NCPUS |<word>|"
//   - ReqMem cannot be read:        "Don't know how to parse ReqMem |<word>|"
//   - MaxRSS cannot be read:        "Don't know how to parse MaxMem |<word>|"
//   - a figure is infinite or NaN (as "1e999Mn" or an Elapsed of
//     "00:00:inf" give): the message of NonFiniteFigureMessage.
JobLineResult ParseJobLine(std::string_view line);

// CountFields and ParseJobLine at once, in one pass over the usual line:
// false when the line has not ten fields, else true with `result` set as
// ParseJobLine sets it.
bool ReadJobLine(std::string_view line, JobLineResult& result);

bool FiguresAreFiniteSlowPath(const JobRecord& record);

// True when every figure of `record` is finite, as a row needs them.
inline bool FiguresAreFinite(const JobRecord& r) {
  // One test for the usual row: a sum of finite figures is finite, unless
  // it overflows, when they are looked at one by one. (CPU_EFF is finite
  // when NCPUS_USED is: it is that divided by at least 1, or 0.)
  return std::isfinite(r.job_walltime + r.job_cpu_hours + r.ncpus_used + r.mem_requested_kb +
                       r.max_mem_used_kb + r.mem_eff) ||
         FiguresAreFiniteSlowPath(r);
}

// The texts of the listing fields that a row's figures come from.
struct FigureTexts {
  std::string_view elapsed;
  std::string_view total_cpu;
  std::string_view req_mem;
  std::string_view max_rss;
};

// For a record whose figures are not all finite, the message for the first
// one, in the row's order, that is infinite or NaN: "Don't know how to
// parse <field> |<text>|" with Elapsed for JOB_WALLTIME; TotalCPU for
// JOB_CPU_HOURS, NCPUS_USED and CPU_EFF; ReqMem for MEM_REQUESTED_KB; MaxMem
// for MAX_MEM_USED_KB and MEM_EFF.
std::string NonFiniteFigureMessage(const JobRecord& record, const FigureTexts& texts);

// Duration texts to hours: ((24*days + hours) + minutes/60) + seconds/3600
// in double precision. Components are read in the manner of sscanf with the
// forms "%d:%d:%d:%lf" (days), "%d:%d:%lf" and "%d:%lf" (TotalCPU with a
// "."); reading stops at the first component that does not match and the
// components not read are 0. An integer component beyond the range of int
// saturates at INT_MAX or INT_MIN; the seconds are read as strtod reads them.
//
// Elapsed: with a "-", its first "-" reads as ":" and the days form applies;
// otherwise hours:minutes:seconds.
double ParseElapsedHours(std::string_view text);
// TotalCPU: with a "-", as Elapsed; otherwise with a "." minutes:seconds;
// otherwise hours:minutes:seconds. So 01:02:03.5 reads as 1 minute 2 seconds.
double ParseTotalCpuHours(std::string_view text);

// Memory texts to kilobytes (1024 bytes). The first suffix found, in the
// order given, wins; the text is cut at its first occurrence and the longest
// leading decimal real of the rest is the number (none gives 0).
// ReqMem: "Mn" x1024, "Gn" x1024x1024, "Mc" x1024; anything else fails.
std::optional<double> ParseReqMemKB(std::string_view text);
// MaxRSS: "K" x1, "M" x1024, "G" x1024x1024; anything else, a bare number
// included, fails.
std::optional<double> ParseMaxRssKB(std::string_view text);

}  // namespace effreport
