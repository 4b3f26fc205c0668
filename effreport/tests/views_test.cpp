// The report's views over listings held in memory: rows per job, summaries,
// and the machine formats, on both layouts.
#include <gtest/gtest.h>

#include <string>

#include "job_line.h"
#include "parsable.h"
#include "row_format.h"
#include "run_report_on_text.h"

namespace effreport {
namespace {

// Jobs of every kind of ID, steps with their own NCPUS, memory from
// TRESUsageInTot where it has some, a job with no memory requested, a job
// whose one step has no memory and a job that never ran.
const std::string kListing =
    "JobID|User|NCPUS|Start|Elapsed|Timelimit|State|ReqMem|MaxRSS|TotalCPU|TRESUsageInTot\n"
    "123|alice|4|2026-12-16T10:00:00|02:00:00|04:00:00|COMPLETED|1024M||04:00:00|\n"
    "123.batch||2|2026-12-16T10:00:00|02:00:00||COMPLETED||100K|01:00:00|cpu=01:00:00,mem=100K\n"
    "123.extern||4|2026-12-16T10:00:00|02:00:00||COMPLETED||300K|00:00:00|mem=300K\n"
    "123.0||4|2026-12-16T10:00:01|01:00:00||COMPLETED||200K|03:00:00|cpu=03:00:00,mem=262144K\n"
    "4_1|bob|1|2026-12-16T11:00:00|01:00:00|UNLIMITED|FAILED|2G||00:30:00|\n"
    "4_1.batch||1|2026-12-16T11:00:00|01:00:00||FAILED||1048576K|00:30:00|\n"
    "4_2|bob|1|2026-12-16T11:00:00|00:30:00|01:00:00|COMPLETED|2G||00:15:00|\n"
    "4_2.batch||1|2026-12-16T11:00:00|00:30:00||COMPLETED||524288K|00:15:00|\n"
    "7+0|carol|2|2026-12-16T12:00:00|01:00:00|02:00:00|COMPLETED|0||01:00:00|\n"
    "7+0.0||2|2026-12-16T12:00:00|01:00:00||COMPLETED||1000K|01:00:00|\n"
    "7+1|carol|1|2026-12-16T12:00:00|01:00:00|02:00:00|COMPLETED|1G||00:00:00|\n"
    "7+1.0||1|2026-12-16T12:00:00|01:00:00||COMPLETED|||00:00:00|\n"
    "8|dave|1|None|00:00:00|01:00:00|PENDING|1G||00:00:00|\n";

const std::string kJobRows =
    R"({"slurm_jobid":"123","username":"alice","start_date_and_time":"2026-12-16@10:00:00","job_walltime":2,)"
    R"("job_cpu_hours":4,"ncpus_req":4,"ncpus_used":2,"cpu_eff":0.5,"mem_requested_kb":1048576,)"
    R"("max_mem_used_kb":262144,"mem_eff":0.25,"state":"COMPLETED","timelimit_hours":4,"time_eff":0.5})"
    "\n"
    R"({"slurm_jobid":"4_1","username":"bob","start_date_and_time":"2026-12-16@11:00:00","job_walltime":1,)"
    R"("job_cpu_hours":0.5,"ncpus_req":1,"ncpus_used":0.5,"cpu_eff":0.5,"mem_requested_kb":2097152,)"
    R"("max_mem_used_kb":1048576,"mem_eff":0.5,"state":"FAILED","timelimit_hours":null,"time_eff":null})"
    "\n"
    R"({"slurm_jobid":"4_2","username":"bob","start_date_and_time":"2026-12-16@11:00:00","job_walltime":0.5,)"
    R"("job_cpu_hours":0.25,"ncpus_req":1,"ncpus_used":0.5,"cpu_eff":0.5,"mem_requested_kb":2097152,)"
    R"("max_mem_used_kb":524288,"mem_eff":0.25,"state":"COMPLETED","timelimit_hours":1,"time_eff":0.5})"
    "\n"
    R"({"slurm_jobid":"7+0","username":"carol","start_date_and_time":"2026-12-16@12:00:00","job_walltime":1,)"
    R"("job_cpu_hours":1,"ncpus_req":2,"ncpus_used":1,"cpu_eff":0.5,"mem_requested_kb":0,)"
    R"("max_mem_used_kb":1000,"mem_eff":0,"state":"COMPLETED","timelimit_hours":2,"time_eff":0.5})"
    "\n"
    R"({"slurm_jobid":"7+1","username":"carol","start_date_and_time":"2026-12-16@12:00:00","job_walltime":1,)"
    R"("job_cpu_hours":0,"ncpus_req":1,"ncpus_used":0,"cpu_eff":0,"mem_requested_kb":1048576,)"
    R"("max_mem_used_kb":null,"mem_eff":null,"state":"COMPLETED","timelimit_hours":2,"time_eff":0.5})"
    "\n";

// Over the five jobs with rows; carol's requested no memory, or had no
// memory sample, so have no memory efficiency.
const std::string kSummaries =
    R"({"summary":"user","key":"alice","jobs":1,"reserved_cpu_hours":8,"used_cpu_hours":4,"cpu_eff":0.5,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.25,"mem_eff_max":0.25,"time_eff_mean":0.5})"
    "\n"
    R"({"summary":"user","key":"bob","jobs":2,"reserved_cpu_hours":1.5,"used_cpu_hours":0.75,"cpu_eff":0.5,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.375,"mem_eff_max":0.5,"time_eff_mean":0.5})"
    "\n"
    R"({"summary":"user","key":"carol","jobs":2,"reserved_cpu_hours":3,"used_cpu_hours":1,)"
    R"("cpu_eff":0.3333333333333333,)"
    R"("mem_eff_min":null,"mem_eff_mean":null,"mem_eff_max":null,"time_eff_mean":0.5})"
    "\n"
    R"({"summary":"array","key":"4","jobs":2,"reserved_cpu_hours":1.5,"used_cpu_hours":0.75,"cpu_eff":0.5,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.375,"mem_eff_max":0.5,"time_eff_mean":0.5})"
    "\n"
    R"({"summary":"all","key":null,"jobs":5,"reserved_cpu_hours":12.5,"used_cpu_hours":5.75,"cpu_eff":0.46,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.3333333333333333,"mem_eff_max":0.5,"time_eff_mean":0.5})"
    "\n";

ReportOptions Options(Format format, bool jobs, bool summary) {
  ReportOptions options;
  options.format = format;
  options.jobs = jobs;
  options.summary = summary;
  return options;
}

Outcome RunView(const ReportOptions& options, const std::string& listing) {
  Outcome o = RunWith(options, listing);
  EXPECT_EQ(o.file, o.out);  // OUTPUT receives what standard output does
  return o;
}

TEST(Views, JobsTakeTheJobLineAndTheLargestStepMemory) {
  const Outcome o = RunView(Options(Format::kJson, true, false), kListing);
  EXPECT_EQ(o.status, kExitSuccess);
  EXPECT_EQ(o.out, kJobRows);
}

TEST(Views, SummariesFollowTheRowsOfEitherKind) {
  const Outcome jobs = RunView(Options(Format::kJson, true, true), kListing);
  EXPECT_EQ(jobs.status, kExitSuccess);
  EXPECT_EQ(jobs.out, kJobRows + kSummaries);

  // Per step, the rows are the steps', the summaries still the jobs'.
  const Outcome steps = RunView(Options(Format::kJson, false, true), kListing);
  EXPECT_EQ(steps.status, kExitSuccess);
  EXPECT_TRUE(steps.out.ends_with(kSummaries));
  EXPECT_TRUE(steps.out.starts_with(R"({"slurm_jobid":"123.batch","username":"alice",)")) << steps.out;
  EXPECT_NE(steps.out.find(R"("slurm_jobid":"123.0",)"), std::string::npos);
  EXPECT_EQ(steps.out.find(R"("slurm_jobid":"123",)"), std::string::npos);
}

TEST(Views, StepRowsInEveryFormatAreTheUsualOnes) {
  // The table per step through the views' path (with summaries) has the
  // usual rows.
  const Outcome usual = RunView({}, kListing);
  const Outcome with_summary = RunView(Options(Format::kTable, false, true), kListing);
  ASSERT_EQ(usual.status, kExitSuccess);
  EXPECT_TRUE(with_summary.out.starts_with(usual.out + "\nSUMMARY ")) << with_summary.out;

  const Outcome csv = RunView(Options(Format::kCsv, false, false), kListing);
  EXPECT_EQ(
      csv.out,
      "RECORD,SLURM_JOBID,USERNAME,START_DATE_AND_TIME,JOB_WALLTIME,JOB_CPU_HOURS,NCPUS_REQ,NCPUS_USED,CPU_"
      "EFF,"
      "MEM_REQUESTED_KB,MAX_MEM_USED_KB,MEM_EFF,STATE,TIMELIMIT_HOURS,TIME_EFF\n"
      "step,123.batch,alice,2026-12-16@10:00:00,2,1,2,0.5,0.25,1048576,100,9.5367431640625e-05,COMPLETED,4,0."
      "5\n"
      "step,123.extern,alice,2026-12-16@10:00:00,2,0,4,0,0,1048576,300,0.000286102294921875,COMPLETED,4,0.5\n"
      "step,123.0,alice,2026-12-16@10:00:01,1,3,4,3,0.75,1048576,262144,0.25,COMPLETED,4,0.25\n"
      "step,4_1.batch,bob,2026-12-16@11:00:00,1,0.5,1,0.5,0.5,2097152,1048576,0.5,FAILED,,\n"
      "step,4_2.batch,bob,2026-12-16@11:00:00,0.5,0.25,1,0.5,0.5,2097152,524288,0.25,COMPLETED,1,0.5\n"
      "step,7+0.0,carol,2026-12-16@12:00:00,1,1,2,1,0.5,0,1000,0,COMPLETED,2,0.5\n");
}

TEST(Views, JobsOnTheFixedWidthLayout) {
  // The job lines' eight fields: no AveRSS and MaxRSS.
  const std::string listing =
      std::string(kColumnTitles) +
      "\n"
      "-------------------- --------- ---------- ------------------- ---------- ----------\n"
      "   900 alice  8 2024-03-04 09:15:02 02:00:00 1000Mn 04:00:00\n"
      "   900.batch alice  2 2024-03-04 09:15:02 02:00:00 1000Mn 10K 20K 00:01.000\n"
      "   900.0 alice  8 2024-03-04 09:15:05 01:59:55 1000Mn 100K 512000K 03:59:00\n"
      "   901 bob  1 2024-03-04 10:00:00 00:00:00 1000Mn 00:00:00\n";
  const Outcome o = RunView(Options(Format::kJson, true, false), listing);
  EXPECT_EQ(o.status, kExitSuccess);
  EXPECT_EQ(o.out, R"({"slurm_jobid":"900","username":"alice","start_date_and_time":"2024-03-04@09:15:02",)"
                   R"("job_walltime":2,"job_cpu_hours":4,"ncpus_req":8,"ncpus_used":2,"cpu_eff":0.25,)"
                   R"("mem_requested_kb":1024000,"max_mem_used_kb":512000,"mem_eff":0.5})"
                   "\n");
}

TEST(Views, FailuresReadTheSameInEveryFormat) {
  const std::string bad_step =
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\n"
      "1|alice|1|2026-12-16T10:00:00|01:00:00|1G||01:00:00\n"
      "1.0||1|2026-12-16T10:00:00|01:00:00||5Q|01:00:00\n";
  const std::string stray_step =
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\n"
      "2.0|alice|1|2026-12-16T10:00:00|01:00:00|1G|5K|01:00:00\n";
  const std::string job_lines_only =
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\n"
      "1|alice|1|2026-12-16T10:00:00|01:00:00|1G||01:00:00\n";
  const std::string json_header;
  const struct {
    const std::string& listing;
    bool jobs, summary;
    std::string message;
  } cases[] = {
      {bad_step, false, false, "Don't know how to parse MaxMem |5Q|"},
      {bad_step, true, true, "Don't know how to parse MaxMem |5Q|"},
      // Rows per job need the job line of every step.
      {stray_step, true, false, "No job line for step |2.0|"},
      {stray_step, false, true, "No job line for step |2.0|"},
      {job_lines_only, true, true, std::string(kJobLinesOnly)},
  };
  for (const auto& c : cases) {
    for (const Format format : {Format::kTable, Format::kCsv, Format::kTsv, Format::kJson}) {
      const Outcome o = RunView(Options(format, c.jobs, c.summary), c.listing);
      EXPECT_EQ(o.status, kExitFailure) << c.message;
      EXPECT_TRUE(o.out.ends_with(c.message)) << o.out;
      EXPECT_EQ(o.out.find("SUMMARY"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("summary"), std::string::npos) << o.out;
    }
  }
}

TEST(Views, AFailedReadGivesNoSummary) {
  const std::size_t cut = kListing.find("4_2|");
  const Outcome o = RunOn(kListing, 1 << 20, cut, Options(Format::kJson, true, true));
  EXPECT_EQ(o.status, kExitFailure);
  EXPECT_EQ(o.out, kJobRows.substr(0, kJobRows.find("{\"slurm_jobid\":\"4_1\"")));
}

}  // namespace
}  // namespace effreport
