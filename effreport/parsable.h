// sacct's parsable listing (--parsable2, or --parsable with one more "|" at
// the end of every line): a title line naming the columns, JobID, User,
// NCPUS, Start, Elapsed, ReqMem, MaxRSS and TotalCPU among them in any order,
// then lines of as many "|". A line whose JobID holds no "." is a job line
// (array tasks "261_1", heterogeneous components "123+0"), the others its
// steps; a step takes a blank User, ReqMem or Timelimit from the job line
// before it with the same JobID up to the first ".". Every line with a
// MaxRSS gives a row.
//
// Read when the listing has them: TRESUsageInTot, whose "mem=" (the sum of
// the peaks of a step's tasks) is then the memory used instead of MaxRSS
// (the largest task's); AllocTRES, whose "mem=" (the memory the job or step
// held: with --exclusive more than ReqMem asked for) is then the memory
// requested instead of ReqMem, a step without one taking its job's;
// Timelimit, State and JobName.
//
// Read for the views that show them (ParsableColumns::gpu_figures), when
// the listing has the columns: the GPUs a job or step held, AllocTRES's
// "gres/gpu=" (TresGpus); TRESUsageInTot's "gres/gpuutil=" (SM use in
// percent, each task's highest sample summed over the step's tasks) and
// TRESUsageInMax's "gres/gpumem=" (the busiest task's peak GPU memory).
//
// sacct does not escape a "|" inside a text: when the titles name exactly
// one column of free text (kFreeTextTitles), a line with more fields than
// the titles gives the surplus to that column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures.h"
#include "line_input.h"
#include "listing_layout.h"

namespace effreport {

// The columns the report reads: the first kNeededColumns in every listing,
// the others when it has them.
enum class Column : std::int8_t {
  kJobId,
  kUser,
  kNcpus,
  kStart,
  kElapsed,
  kReqMem,
  kMaxRss,
  kTotalCpu,
  kTresUsageInTot,
  kTimelimit,
  kState,
  kJobName,
  kAllocTres,
  kTresUsageInMax,
};
inline constexpr std::size_t kNeededColumns = 8;
inline constexpr std::size_t kColumnCount = 14;

// The columns of text that people write, which sacct prints as they are.
inline constexpr std::string_view kFreeTextTitles[] = {
    "JobName",   "Comment", "AdminComment", "SystemComment", "SubmitLine", "WorkDir", "Constraints",
    "Container", "Extra",   "WCKey",        "StdIn",         "StdOut",     "StdErr"};

// How a parsable listing's values are read: NCPUS a whole int of at least
// 0, the durations strict, sizes a whole number and a unit: none (bytes, as
// sacct --noconvert prints MaxRSS), K, M, G, T or P, each a power of 1024 of
// a kilobyte's 1024 bytes, for ReqMem each also with "n" (per node) or "c"
// (per CPU), taken as it stands; a ReqMem without a suffix is the job's.
inline constexpr double kKB = 1.0, kMB = 1024.0, kGB = 1024.0 * kMB, kTB = 1024.0 * kGB, kPB = 1024.0 * kTB;
inline constexpr double kByte = 1.0 / 1024.0;
inline constexpr SizeUnit kParsableMaxRssUnits[] = {{"K", kKB},  {"M", kMB}, {"G", kGB},
                                                    {"", kByte}, {"T", kTB}, {"P", kPB}};
inline constexpr SizeUnit kParsableReqMemUnits[] = {
    {"G", kGB},  {"M", kMB},  {"", kByte},  {"K", kKB},  {"T", kTB},  {"P", kPB},
    {"Gn", kGB}, {"Mn", kMB}, {"n", kByte}, {"Kn", kKB}, {"Tn", kTB}, {"Pn", kPB},
    {"Gc", kGB}, {"Mc", kMB}, {"c", kByte}, {"Kc", kKB}, {"Tc", kTB}, {"Pc", kPB}};
inline constexpr SizeRules kParsableReqMem{kParsableReqMemUnits, false};
inline constexpr SizeRules kParsableMaxRss{kParsableMaxRssUnits, false};
inline constexpr ValueRules kParsableRules{false, true, kParsableReqMem, kParsableMaxRss};
// TRESUsageIn*'s "gres/gpuutil=": a percentage, a bare number; before
// SLURM 23.11.7 sacct put it through its size units unless --noconvert was
// given, so 1536 could print as "1.50K".
inline constexpr SizeUnit kGpuUtilUnits[] = {{"", 1.0}, {"K", 1024.0}, {"M", 1024.0 * 1024.0}};
inline constexpr SizeRules kGpuUtilRules{kGpuUtilUnits, false};

// How many "|"-separated fields every line has (the empty one after the
// trailing "|" of --parsable included) and which column each field holds.
struct ParsableColumns {
  std::size_t fields = 0;
  std::vector<std::int8_t> column_of_field;  // a Column, or -1: not read
  // Which of the columns read when the listing has them it has.
  bool has_tres_usage = false;
  bool has_timelimit = false;
  bool has_state = false;
  bool has_job_name = false;
  bool has_alloc_tres = false;
  bool has_tres_usage_max = false;
  bool has_listed = false;  // any of Timelimit, State and JobName
  // Whether lines are read for their GPU figures too; ReadParsableTitles
  // leaves it unset: the caller sets it for the views that show them.
  bool gpu_figures = false;
  // The field of the one column of free text, npos when there are none or
  // more than one.
  std::size_t free_text_field = static_cast<std::size_t>(-1);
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

// The GPUs an AllocTRES (a TRES list "name=value,...") names: its
// "gres/gpu=" count; without one, the sum of its typed "gres/gpu:TYPE="
// counts (a cluster that tracks only typed GPUs); 0 when it names none.
// None when a count is not a whole number of at least 0, or they add up
// beyond int's range.
std::optional<int> TresGpus(std::string_view tres);

// Reads one line (without its line end) of a listing whose titles gave
// `columns` into `record` (its texts view the line and `job`); a job line
// is begun as the `job` that later steps refer to (its JobID, User, ReqMem
// and Timelimit): the caller settles it (job->Settle()) before the memory
// of the line is reused, and before the next line is read; a line with an empty MaxRSS
// gives no row, except when `job_lines` is set: a job line's is then read
// as kJob, with no memory used, and a step's as kStep. Fails, with its message in `err`, for a field count
// other than the titles' ("Don't know how to parse line |<line>| (<n> fields, the titles name <m>)") unless a
// free-text column takes the surplus, an empty JobID, or User on a row's line and its job's ("Don't know how
// to parse JobID ||"), a step whose job line is not the last one ("No job line for step |<JobID>|"), what
// ReadRecord refuses by kParsableRules (a "mem=" of TRESUsageInTot as MaxMem), and a Timelimit other than a
// strict duration, "UNLIMITED", "Partition_Limit" or blank. The start is split by SplitStart.
// With columns.gpu_figures, a row's line (and a job line read as kJob) also
// gives the record's GPU figures: gpus from AllocTRES (a step's blank one
// its job's; a job line's blank one none: the job never ran), gpus_busy and
// gpu_util from TRESUsageInTot's gres/gpuutil, gpu_mem_max_kb from
// TRESUsageInMax's gres/gpumem (read as MaxRSS is); each none when its
// column or entry is not there. Fails with "Don't know how to parse
// AllocTRES |<text>|" (or TRESUsageInTot, TRESUsageInMax) for an entry
// that cannot be read or a figure that is not finite.
LineResult ReadParsableLine(const ParsableColumns& columns, CurrentJob* job, std::string_view line,
                            JobRecord* record, std::string* err, bool job_lines = false);

// True for a State after which a job's or a step's figures no longer
// change: COMPLETED, FAILED, CANCELLED ("CANCELLED by UID" too), TIMEOUT,
// OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, BOOT_FAIL and DEADLINE. Any other
// (RUNNING, PENDING, SUSPENDED, REQUEUED, RESIZING, COMPLETING, a blank
// one, ...) is not final: the job may still run.
bool IsFinalState(std::string_view state);

// The message for a listing that has job lines but gives no row, as
// `sacct -X` lists them: its steps are not there. Following no row, it
// ends with its own line feed.
inline constexpr std::string_view kJobLinesOnly =
    "No step in the listing: it has job lines only (as sacct -X lists them), and the memory used is "
    "on the lines of the steps; list them too (sacct without -X)\n";

// The message for a line (without its line end) that is not read at all:
// one holding a NUL byte, the first at `nul`, each shown as "^@":
//   "Don't know how to parse line |<line>| (a NUL byte at character <n>)"
// or, when `nul` is npos, the last line of a listing that ends without a
// line feed (cut short):
//   "Don't know how to parse line |<line>| (the listing ends in it, without a line feed)"
std::string DamagedLineMessage(std::string_view line, std::size_t nul);

// The parsable listing read line by line, after its title line.
struct ParsableLayout {
  const ParsableColumns& columns;
  CurrentJob job;
  bool job_lines = false;
  bool any_row = false;

  // At the end of the listing: true, with its message, when it has job
  // lines and yet gave no row (nor, for the jobs of the report, a step).
  bool Unfinished(std::string* err) const {
    if (!job.known || any_row) return false;
    *err = kJobLinesOnly;
    return true;
  }
  bool HasState() const { return columns.has_state; }

  [[gnu::always_inline]] std::optional<LineResult> Next(Input& in, JobRecord* record, std::string* err) {
    job.Settle();
    Line line;
    switch (NextLine(in, kInputBlock, false, line)) {
      case LineRead::kEnd:
        return std::nullopt;
      case LineRead::kTooLong:
        *err = "Line longer than " + std::to_string(kInputBlock - 1) + " characters";
        return LineResult::kFailed;
      case LineRead::kLine:
        break;
    }
    const std::string_view text = Stripped(line.bytes);
    if (line.nul != std::string_view::npos || !line.line_feed) {
      // sacct writes no NUL and ends every line with a line feed: either
      // is damage (a listing cut short, a corrupted file).
      *err = DamagedLineMessage(text, line.nul);
      return LineResult::kFailed;
    }
    if (text.empty()) return LineResult::kNoRow;
    const LineResult result = ReadParsableLine(columns, &job, text, record, err, job_lines);
    any_row |= result == LineResult::kRow || result == LineResult::kStep;
    return result;
  }
};
static_assert(ListingLayout<ParsableLayout>);

}  // namespace effreport
