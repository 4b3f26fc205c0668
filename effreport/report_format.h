// The listing's column-title line and the report's title line and rows.
#pragma once

#include <cstddef>
#include <string_view>

#include "fixed_format.h"
#include "job_record.h"

namespace effreport {

// A listing's first line must begin with these 116 characters.
inline constexpr std::string_view kColumnTitles =
    "               JobID      User      NCPUS               Start    Elapsed     ReqMem     AveRSS     "
    "MaxRSS"
    "   TotalCPU";

// The report's title line (156 characters, without its line feed).
inline constexpr std::string_view kReportTitle =
    "         SLURM_JOBID  USERNAME  START_DATE_AND_TIME  JOB_WALLTIME  JOB_CPU_HOURS  NCPUS_REQ  NCPUS_USED"
    "  CPU_EFF  MEM_REQUESTED_KB  MAX_MEM_USED_KB  MEM_EFF";

static_assert(kColumnTitles.size() == 116);
static_assert(kReportTitle.size() == 156);

// Room FormatReportRow needs for the row of `record`: the row's longest
// possible length (line feed included) and the bytes it may overwrite
// after it.
std::size_t ReportRowMaxChars(const JobRecord& record);

// Writes the row for `record`, as printf would with
//   "%20s  %8s  %10s@%8s  %12.2f  %13.2f  %9d  %10.2f  %7.5f  %16.2f  %15.2f  %7.5f\n"
// (widths are minimums; nothing is cut). `out` must have room for
// ReportRowMaxChars(record) bytes. Returns one past the line feed.
char* FormatReportRow(char* out, const JobRecord& record);

}  // namespace effreport
