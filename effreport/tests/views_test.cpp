// The report's views over listings held in memory: rows per job, summaries,
// and the machine formats, on both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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
    R"("max_mem_used_kb":262144,"mem_eff":0.25,"state":"COMPLETED","timelimit_hours":4,"time_eff":0.5,"suggested_time":"02:24:00",)"
    R"("suggested_mem_kb":315392})"
    "\n"
    R"({"slurm_jobid":"4_1","username":"bob","start_date_and_time":"2026-12-16@11:00:00","job_walltime":1,)"
    R"("job_cpu_hours":0.5,"ncpus_req":1,"ncpus_used":0.5,"cpu_eff":0.5,"mem_requested_kb":2097152,)"
    R"("max_mem_used_kb":1048576,"mem_eff":0.5,"state":"FAILED","timelimit_hours":null,"time_eff":null,"suggested_time":"01:12:00",)"
    R"("suggested_mem_kb":1258496})"
    "\n"
    R"({"slurm_jobid":"4_2","username":"bob","start_date_and_time":"2026-12-16@11:00:00","job_walltime":0.5,)"
    R"("job_cpu_hours":0.25,"ncpus_req":1,"ncpus_used":0.5,"cpu_eff":0.5,"mem_requested_kb":2097152,)"
    R"("max_mem_used_kb":524288,"mem_eff":0.25,"state":"COMPLETED","timelimit_hours":1,"time_eff":0.5,"suggested_time":"00:36:00",)"
    R"("suggested_mem_kb":629760})"
    "\n"
    R"({"slurm_jobid":"7+0","username":"carol","start_date_and_time":"2026-12-16@12:00:00","job_walltime":1,)"
    R"("job_cpu_hours":1,"ncpus_req":2,"ncpus_used":1,"cpu_eff":0.5,"mem_requested_kb":0,)"
    R"("max_mem_used_kb":1000,"mem_eff":0,"state":"COMPLETED","timelimit_hours":2,"time_eff":0.5,"suggested_time":"01:12:00",)"
    R"("suggested_mem_kb":2048})"
    "\n"
    R"({"slurm_jobid":"7+1","username":"carol","start_date_and_time":"2026-12-16@12:00:00","job_walltime":1,)"
    R"("job_cpu_hours":0,"ncpus_req":1,"ncpus_used":0,"cpu_eff":0,"mem_requested_kb":1048576,)"
    R"("max_mem_used_kb":null,"mem_eff":null,"state":"COMPLETED","timelimit_hours":2,"time_eff":0.5,"suggested_time":"01:12:00",)"
    R"("suggested_mem_kb":null})"
    "\n";

// Over the five jobs with rows; carol's requested no memory, or had no
// memory sample, so have no memory efficiency.
const std::string kSummaries =
    R"({"summary":"user","key":"alice","jobs":1,"reserved_cpu_hours":8,"used_cpu_hours":4,"cpu_eff":0.5,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.25,"mem_eff_max":0.25,"time_eff_mean":0.5,)"
    R"("unused_cpu_hours":4,"unused_limit_hours":8})"
    "\n"
    R"({"summary":"user","key":"bob","jobs":2,"reserved_cpu_hours":1.5,"used_cpu_hours":0.75,"cpu_eff":0.5,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.375,"mem_eff_max":0.5,"time_eff_mean":0.5,)"
    R"("unused_cpu_hours":0.75,"unused_limit_hours":0.5})"
    "\n"
    R"({"summary":"user","key":"carol","jobs":2,"reserved_cpu_hours":3,"used_cpu_hours":1,)"
    R"("cpu_eff":0.3333333333333333,)"
    R"("mem_eff_min":null,"mem_eff_mean":null,"mem_eff_max":null,"time_eff_mean":0.5,)"
    R"("unused_cpu_hours":2,"unused_limit_hours":3})"
    "\n"
    R"({"summary":"array","key":"4","jobs":2,"reserved_cpu_hours":1.5,"used_cpu_hours":0.75,"cpu_eff":0.5,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.375,"mem_eff_max":0.5,"time_eff_mean":0.5,)"
    R"("unused_cpu_hours":0.75,"unused_limit_hours":0.5})"
    "\n"
    R"({"summary":"all","key":null,"jobs":5,"reserved_cpu_hours":12.5,"used_cpu_hours":5.75,"cpu_eff":0.46,)"
    R"("mem_eff_min":0.25,"mem_eff_mean":0.3333333333333333,"mem_eff_max":0.5,"time_eff_mean":0.5,)"
    R"("unused_cpu_hours":6.75,"unused_limit_hours":11.5})"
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
                   R"("mem_requested_kb":1024000,"max_mem_used_kb":512000,"mem_eff":0.5,)"
                   R"("suggested_time":"02:24:00","suggested_mem_kb":614400})"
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

// The report with the note RunReport gives on what was left out.
struct Noted {
  Outcome outcome;
  std::string note;
};

Noted RunNoted(const ReportOptions& options, const std::string& listing) {
  Noted noted;
  std::size_t offset = 0;
  const ReadInput read = [&](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, listing.size() - offset);
    listing.copy(buffer, n, offset);
    offset += n;
    return n;
  };
  const WriteOutput to_stdout = [&](std::string_view bytes) { noted.outcome.out.append(bytes); };
  noted.outcome.status = RunReport(read, to_stdout, {}, options, &noted.note);
  return noted;
}

// The values of `key` in JSON Lines, in order: "slurm_jobid" gives the rows.
std::vector<std::string> JsonValues(const std::string& json, const std::string& key) {
  std::vector<std::string> values;
  const std::string prefix = "\"" + key + "\":";
  for (std::size_t at = 0; (at = json.find(prefix, at)) != std::string::npos;) {
    at += prefix.size();
    const std::size_t end = json.find_first_of(",}", at);
    values.push_back(json.substr(at, end - at));
  }
  return values;
}

using Texts = std::vector<std::string>;

// A job still running (its step .0 done, .1 running), one pending, one
// requeued, one suspended with a sampled step, and two finished, one of
// them "CANCELLED by 0".
const std::string kStates =
    "JobID|User|NCPUS|Start|Elapsed|Timelimit|State|ReqMem|MaxRSS|TotalCPU\n"
    "281|alice|1|2026-12-16T10:00:00|00:10:00|00:20:00|COMPLETED|100M||00:05:00\n"
    "281.0||1|2026-12-16T10:00:00|00:10:00||COMPLETED||1000K|00:05:00\n"
    "282|alice|1|2026-12-16T10:00:00|00:01:42|00:10:00|RUNNING|300M||00:01.851\n"
    "282.0||1|2026-12-16T10:00:00|00:00:05||COMPLETED||2000K|00:01.851\n"
    "282.1||1|2026-12-16T10:00:05|00:01:37||RUNNING|||00:00:00\n"
    "283|bob|1|None|00:00:00|00:10:00|PENDING|100M||00:00:00\n"
    "284|bob|2|2026-12-16T11:00:00|00:00:30|00:10:00|CANCELLED by 0|100M||00:00:10\n"
    "284.batch||2|2026-12-16T11:00:00|00:00:30||CANCELLED||500K|00:00:10\n"
    "285|carol|1|2026-12-16T12:00:00|00:02:00|00:10:00|REQUEUED|100M||00:01:00\n"
    "285.batch||1|2026-12-16T12:00:00|00:02:00||COMPLETED||700K|00:01:00\n"
    "286|carol|1|2026-12-16T12:00:00|00:02:00|00:10:00|SUSPENDED|100M||00:01:00\n"
    "286.0||1|2026-12-16T12:00:00|00:02:00||SUSPENDED||800K|00:01:00\n";

TEST(Views, UnfinishedJobsAreLeftOutWithANote) {
  const std::string jobs_note =
      "Left out as not finished (State RUNNING, PENDING, REQUEUED, SUSPENDED): 4 jobs; their figures are "
      "not final yet\n";
  const struct {
    bool jobs, summary;
    Texts rows;
    Texts summary_jobs;  // "jobs" of each summary
    std::string note;
  } cases[] = {
      // Per step: each finished step's own figures, the running job's
      // finished step among them; the suspended step is left out.
      {false,
       false,
       {"\"281.0\"", "\"282.0\"", "\"284.batch\"", "\"285.batch\""},
       {},
       "Left out as not finished (State RUNNING, SUSPENDED): 2 steps; their figures are not final yet\n"},
      {true, false, {"\"281\"", "\"284\""}, {}, jobs_note},
      {true, true, {"\"281\"", "\"284\""}, {"1", "1", "2"}, jobs_note},
      {false,
       true,
       {"\"281.0\"", "\"282.0\"", "\"284.batch\"", "\"285.batch\""},
       {"1", "1", "2"},
       "Left out as not finished (State RUNNING, PENDING, REQUEUED, SUSPENDED): 4 jobs, 2 steps; their "
       "figures are not final yet\n"},
  };
  for (const auto& c : cases) {
    const Noted n = RunNoted(Options(Format::kJson, c.jobs, c.summary), kStates);
    EXPECT_EQ(n.outcome.status, kExitSuccess);
    EXPECT_EQ(JsonValues(n.outcome.out, "slurm_jobid"), c.rows) << n.outcome.out;
    EXPECT_EQ(JsonValues(n.outcome.out, "jobs"), c.summary_jobs) << n.outcome.out;
    EXPECT_EQ(n.note, c.note);
  }
  // The table per step, on its own path, leaves out the same step; a
  // listing of finished jobs only gets no note.
  const Noted table = RunNoted({}, kStates);
  EXPECT_EQ(table.outcome.out.find("286.0"), std::string::npos) << table.outcome.out;
  EXPECT_NE(table.outcome.out.find("282.0"), std::string::npos) << table.outcome.out;
  EXPECT_EQ(table.note, cases[0].note);
  EXPECT_EQ(RunNoted(Options(Format::kTable, true, true), kStates.substr(0, kStates.find("282|"))).note, "");

  const struct {
    std::string_view state;
    bool final;
  } states[] = {
      {"COMPLETED", true},     {"FAILED", true},        {"CANCELLED", true}, {"CANCELLED by 0", true},
      {"TIMEOUT", true},       {"OUT_OF_MEMORY", true}, {"NODE_FAIL", true}, {"PREEMPTED", true},
      {"BOOT_FAIL", true},     {"DEADLINE", true},      {"RUNNING", false},  {"PENDING", false},
      {"SUSPENDED", false},    {"REQUEUED", false},     {"RESIZING", false}, {"COMPLETING", false},
      {"REQUEUE_HOLD", false}, {"SPECIAL_EXIT", false}, {"", false},         {"CANCELLED+", false},
      {"completed", false}};
  for (const auto& c : states) EXPECT_EQ(IsFinalState(c.state), c.final) << c.state;
}

// A finished job whose one step had no memory sample keeps its time and
// CPU figures; its memory used is none, and memory summaries skip it.
TEST(Views, JobsWithoutAMemorySampleKeepTheirRow) {
  const std::string listing =
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|TRESUsageInTot|State\n"
      "25|alice|1|2026-12-16T10:00:00|00:00:12|100M||00:00.927||COMPLETED\n"
      "25.batch||1|2026-12-16T10:00:00|00:00:12|||00:00.927|energy=0|COMPLETED\n"
      "26|alice|1|2026-12-16T10:00:00|01:00:00|100M||00:30:00||COMPLETED\n"
      "26.batch||1|2026-12-16T10:00:00|01:00:00||51200K|00:30:00|mem=51200K|COMPLETED\n";
  const struct {
    Format format;
    std::string row;  // job 25's row, or the part of it that matters
  } cases[] = {
      {Format::kTable,
       "                  25     alice  2026-12-16@10:00:00          0.00           0.00          1        "
       "0.08"
       "  0.07725         102400.00                -        -\n"},
      {Format::kCsv,
       "job,25,alice,2026-12-16@10:00:00,0.0033333333333333335,0.0002575,1,0.07725,0.07725,102400,,,"},
      {Format::kJson, R"("mem_requested_kb":102400,"max_mem_used_kb":null,"mem_eff":null,)"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunView(Options(c.format, true, true), listing);
    EXPECT_EQ(o.status, kExitSuccess);
    EXPECT_NE(o.out.find(c.row), std::string::npos) << o.out;
  }
  const Outcome json = RunView(Options(Format::kJson, true, true), listing);
  EXPECT_TRUE(json.out.ends_with(
      R"({"summary":"all","key":null,"jobs":2,"reserved_cpu_hours":1.0033333333333334,)"
      R"("used_cpu_hours":0.5002575,"cpu_eff":0.4985955149501661,"mem_eff_min":0.5,"mem_eff_mean":0.5,)"
      R"("mem_eff_max":0.5,"time_eff_mean":null,"unused_cpu_hours":0.5030758333333334,)"
      R"("unused_limit_hours":null})"
      "\n"))
      << json.out;
  // Per step, the unsampled step gives no row, and the note says so; a
  // listing of such steps alone is a report too, not one of job lines only.
  const std::string note =
      "Left out for want of a memory sample (MaxRSS empty): 1 step; --jobs counts them in their jobs' rows\n";
  for (const ReportOptions& options : {ReportOptions{}, Options(Format::kCsv, false, true)}) {
    const Noted steps = RunNoted(options, listing);
    EXPECT_EQ(steps.outcome.status, kExitSuccess);
    EXPECT_EQ(steps.outcome.out.find("25.batch"), std::string::npos) << steps.outcome.out;
    EXPECT_NE(steps.outcome.out.find("26.batch"), std::string::npos) << steps.outcome.out;
    EXPECT_EQ(steps.note, note);
  }
  const Noted alone = RunNoted({}, listing.substr(0, listing.find("26|")));
  EXPECT_EQ(alone.outcome.status, kExitSuccess) << alone.outcome.out;
  EXPECT_EQ(alone.note, note);
}

// In the fixed-width layout a job line with memory of its own and no step
// line after it is its job's only step.
TEST(Views, AJobLineWithItsOwnMemoryIsItsOnlyStep) {
  const std::string listing = std::string(kColumnTitles) +
                              "\n"
                              "   500 alice 8 2024-03-04 09:15:02 02:30:00 2000Mn 812340K 1534020K 19:48:11\n"
                              "   501 bob 4 2024-03-04 10:00:00 01:00:00 1000Mn 100000K 200000K 01:00:00\n"
                              "   502 bob 4 2024-03-04 11:00:00 01:00:00 1000Mn 100000K 200000K 01:00:00\n"
                              "   502.0 bob 4 2024-03-04 11:00:00 01:00:00 1000Mn 100000K 300000K 01:00:00\n";
  const Outcome jobs = RunView(Options(Format::kJson, true, true), listing);
  EXPECT_EQ(jobs.status, kExitSuccess);
  EXPECT_EQ(JsonValues(jobs.out, "slurm_jobid"), (Texts{"\"500\"", "\"501\"", "\"502\""})) << jobs.out;
  EXPECT_EQ(JsonValues(jobs.out, "max_mem_used_kb"), (Texts{"1534020", "200000", "300000"})) << jobs.out;
  EXPECT_EQ(JsonValues(jobs.out, "jobs"), (Texts{"1", "2", "3"})) << jobs.out;
}

// With AllocTRES, the memory held is its "mem=" (with a unit, or bytes as
// --noconvert prints it); a step without one holds its job's; a line
// without AllocTRES's "mem=" has ReqMem.
TEST(Views, AllocTresGivesTheMemoryHeld) {
  const std::string listing =
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|AllocTRES|MaxRSS|TotalCPU\n"
      "30|alice|1|2026-12-16T10:00:00|01:00:00|100M|billing=1,cpu=1,mem=200M,node=1||01:00:00\n"
      "30.batch||1|2026-12-16T10:00:00|01:00:00||cpu=1,mem=200M,node=1|51200K|01:00:00\n"
      "31|alice|1|2026-12-16T10:00:00|01:00:00|100M|billing=1,cpu=1,mem=209715200,node=1||01:00:00\n"
      "31.0||1|2026-12-16T10:00:00|01:00:00||cpu=1,node=1|102400K|01:00:00\n"
      "32|bob|1|2026-12-16T10:00:00|01:00:00|100M|||01:00:00\n"
      "32.0||1|2026-12-16T10:00:00|01:00:00|||25600K|01:00:00\n";
  for (const bool jobs : {false, true}) {
    const Outcome o = RunView(Options(Format::kJson, jobs, false), listing);
    EXPECT_EQ(o.status, kExitSuccess);
    EXPECT_EQ(JsonValues(o.out, "mem_requested_kb"), (Texts{"204800", "204800", "102400"})) << o.out;
    EXPECT_EQ(JsonValues(o.out, "mem_eff"), (Texts{"0.25", "0.5", "0.25"})) << o.out;
  }

  // The columns of the recommended sacct command, as 24.11 lists them with
  // --noconvert (sizes in bytes), an exclusive job and a JobName with a "|".
  const std::string recommended =
      "JobID|User|NCPUS|Start|Elapsed|Timelimit|State|ReqMem|AllocTRES|MaxRSS|TotalCPU|TRESUsageInTot|"
      "JobName\n"
      "40|alice|2|2026-12-17T05:03:02|00:10:00|00:20:00|COMPLETED|100M|billing=2,cpu=2,mem=200M,node=1||"
      "00:10:00||x|y\n"
      "40.batch||2|2026-12-17T05:03:02|00:10:00||COMPLETED||cpu=2,mem=200M,node=1|52428800|00:10:00|"
      "cpu=00:10:00,energy=0,mem=104857600,pages=0|batch\n";
  const Outcome o = RunView(Options(Format::kJson, true, false), recommended);
  EXPECT_EQ(o.status, kExitSuccess);
  EXPECT_EQ(JsonValues(o.out, "mem_requested_kb"), Texts{"204800"}) << o.out;
  EXPECT_EQ(JsonValues(o.out, "max_mem_used_kb"), Texts{"102400"}) << o.out;
  EXPECT_EQ(JsonValues(o.out, "mem_eff"), Texts{"0.5"}) << o.out;
  EXPECT_EQ(JsonValues(o.out, "job_name"), Texts{"\"x|y\""}) << o.out;
}

// No summary holds a figure that is not finite: the report fails after the
// rows, as for a row's figure; and sums of many like figures do not drift.
TEST(Views, SummariesAreFiniteAndDoNotDrift) {
  // Each job's reserved hours beyond a double's range, or each within it,
  // 6e307, below the largest power of two a double holds, and their sum
  // beyond.
  const std::string huge = std::string(kColumnTitles) +
                           "\n"
                           "   500 alice 100000 2024-03-04 09:15:02 00:00:1e308 2000Mn 1K 2K 00:00:00\n"
                           "   501 alice 100000 2024-03-04 09:15:02 00:00:1e308 2000Mn 1K 2K 00:00:00\n";
  const std::string sum_too_large =
      std::string(kColumnTitles) +
      "\n"
      "   500 alice 100000 2024-03-04 09:15:02 00:00:2.16e306 2000Mn 1K 2K 00:00:00\n"
      "   501 alice 100000 2024-03-04 09:15:02 00:00:2.16e306 2000Mn 1K 2K 00:00:00\n"
      "   502 alice 100000 2024-03-04 09:15:02 00:00:2.16e306 2000Mn 1K 2K 00:00:00\n";
  for (const Format format : {Format::kTable, Format::kCsv, Format::kTsv, Format::kJson}) {
    for (const auto& [jobs, listing] : {std::pair{false, huge}, {true, huge}, {false, sum_too_large}}) {
      const Outcome o = RunView(Options(format, jobs, true), listing);
      EXPECT_EQ(o.status, kExitFailure);
      EXPECT_TRUE(
          o.out.ends_with("Don't know how to sum the jobs of user |alice|: RESERVED_CPU_HOURS is not finite"))
          << o.out;
      EXPECT_EQ(o.out.find("inf"), std::string::npos) << o.out;
    }
  }

  std::string many = "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\n";
  for (int job = 0; job < 100000; ++job) {
    const std::string id = std::to_string(job);
    many += id + "|root|2|2026-12-17T05:03:02|00:00:03|200M||00:00.059\n";
    many += id + ".batch||2|2026-12-17T05:03:02|00:00:03||10388K|00:00.059\n";
  }
  const Outcome o = RunView(Options(Format::kJson, false, true), many);
  EXPECT_EQ(o.status, kExitSuccess);
  // Each job's MEM_EFF is 10388 / 204800 = 0.05072265625.
  EXPECT_EQ(JsonValues(o.out.substr(o.out.find("\"summary\":\"all\"")), "mem_eff_mean"),
            Texts{"0.05072265625"});
}

TEST(Views, AFailedReadGivesNoSummary) {
  const std::size_t cut = kListing.find("4_2|");
  const Outcome o = RunOn(kListing, 1 << 20, cut, Options(Format::kJson, true, true));
  EXPECT_EQ(o.status, kExitFailure);
  EXPECT_EQ(o.out, kJobRows.substr(0, kJobRows.find("{\"slurm_jobid\":\"4_1\"")));
}

}  // namespace
}  // namespace effreport
