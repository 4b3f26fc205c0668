// The GPU figures: what AllocTRES and TRESUsageIn* give each line, held
// against the independent reading of gpu_listing.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gpu_listing.h"
#include "parsable.h"

namespace effreport {
namespace {

using gpu_test::kListing;

// Each line of `listing` read with its GPU figures (`gpu_figures`), job
// lines too (`job_lines`); stops at a line that fails, with its message in `err`.
std::vector<JobRecord> ReadLines(const std::string& listing, std::vector<std::string>* texts,
                                 std::string* err, bool gpu_figures = true, bool job_lines = true) {
  std::istringstream in(listing);
  std::string line;
  std::getline(in, line);
  std::optional<ParsableColumns> columns = ReadParsableTitles(line);
  EXPECT_TRUE(columns.has_value());
  columns->gpu_figures = gpu_figures;
  CurrentJob job;
  std::vector<JobRecord> records;
  while (std::getline(in, line)) texts->push_back(line);
  for (const std::string& text : *texts) {
    JobRecord record;
    const LineResult result = ReadParsableLine(*columns, &job, text, &record, err, job_lines);
    job.Settle();
    if (result == LineResult::kFailed) break;
    if (result == LineResult::kRow || result == LineResult::kJob) records.push_back(record);
  }
  return records;
}

void ExpectNear(const std::optional<double>& got, const std::optional<double>& want,
                const std::string& what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (want) {
    EXPECT_NEAR(*got, *want, 1e-12 * std::max(1.0, std::abs(*want))) << what;
  }
}

TEST(TresGpus, TheUntypedCountElseTheTypedOnesSummed) {
  const struct {
    std::string tres;
    std::optional<int> gpus;
  } cases[] = {
      {"billing=10,cpu=10,gres/gpu=4,mem=374000M,node=2", 4},
      {"cpu=4,gres/gpu=4,gres/gpu:a100=4,mem=64G,node=1", 4},  // typed beside untyped
      {"cpu=4,gres/gpu:a100=4,gres/gpu=4,mem=64G,node=1", 4},  // either order
      {"cpu=6,gres/gpu:a100=2,gres/gpu:v100=1,mem=8G", 3},     // only typed ones tracked
      {"gres/gpu=0", 0},
      {"billing=1,cpu=1,mem=1G,node=1", 0},             // no GPUs
      {"cpu=1,gres/gpumem=1648M,gres/gpuutil=396", 0},  // usage entries are no GPUs
      {"gres/gpufoo=3,cpu=1", 0},                       // another GRES
      {"gres/gpu=4x", std::nullopt},
      {"gres/gpu=-1", std::nullopt},
      {"gres/gpu=", std::nullopt},
      {"gres/gpu:a100", std::nullopt},
      {"gres/gpu=99999999999", std::nullopt},
      {"gres/gpu:a=2147483647,gres/gpu:b=1", std::nullopt},  // beyond int's range in all
  };
  for (const auto& c : cases) EXPECT_EQ(TresGpus(c.tres), c.gpus) << c.tres;
}

TEST(GpuFigures, EveryLineAsTheIndependentReadingHasIt) {
  std::vector<std::string> texts;
  std::string err;
  const std::vector<JobRecord> records = ReadLines(kListing, &texts, &err);
  EXPECT_EQ(err, "");
  const std::vector<gpu_test::GpuFigures> want = gpu_test::LineFigures(kListing);
  ASSERT_EQ(records.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const JobRecord& r = records[i];
    const gpu_test::GpuFigures& w = want[i];
    ASSERT_EQ(r.job_id, w.job_id);
    const std::optional<double> gpus = r.gpus ? std::optional<double>(*r.gpus) : std::nullopt;
    ExpectNear(gpus, w.gpus, w.job_id + " gpus");
    ExpectNear(r.gpu_hours, w.gpu_hours, w.job_id + " gpu_hours");
    ExpectNear(r.gpus_busy, w.gpus_busy, w.job_id + " gpus_busy");
    ExpectNear(r.gpu_util, w.gpu_util, w.job_id + " gpu_util");
    ExpectNear(r.gpu_mem_max_kb, w.gpu_mem_max_kb, w.job_id + " gpu_mem_max_kb");
  }
}

TEST(GpuFigures, TheCasesThatMatter) {
  std::vector<std::string> texts;
  std::string err;
  const std::vector<JobRecord> records = ReadLines(kListing, &texts, &err);
  const auto find = [&](std::string_view id) -> const JobRecord& {
    for (const JobRecord& r : records) {
      if (r.job_id == id) return r;
    }
    ADD_FAILURE() << "no " << id;
    return records.front();
  };
  // Four GPUs at 396: divided by the step's GPUs, not taken as a fraction.
  EXPECT_EQ(find("102.0").gpu_util, 0.99);
  EXPECT_EQ(find("102.0").gpus, 4);  // typed beside untyped, counted once
  // Several nodes: AllocTRES counts the GPUs of all of them.
  EXPECT_EQ(find("101.0").gpus, 4);
  EXPECT_EQ(find("101.0").gpu_util, 0.75);
  EXPECT_EQ(find("101.0").gpu_mem_max_kb, 36266.0 * 1024);
  // --noconvert bytes.
  EXPECT_EQ(find("103.0").gpu_mem_max_kb, 1648.0 * 1024);
  // A step without GPUs in a GPU job: no GPU-hours, and no use to divide.
  EXPECT_EQ(find("102.1").gpus, 0);
  EXPECT_EQ(find("102.1").gpu_hours, 0.0);
  EXPECT_EQ(find("102.1").gpu_util, std::nullopt);
  // No usage entries: GPUs known, their use not.
  EXPECT_EQ(find("104.batch").gpus, 2);
  EXPECT_EQ(find("104.batch").gpu_hours, 2.0);
  EXPECT_EQ(find("104.batch").gpu_util, std::nullopt);
  EXPECT_EQ(find("104.batch").gpu_mem_max_kb, std::nullopt);
  EXPECT_EQ(find("104.extern").gpus, 2);  // its blank AllocTRES is its job's
  // Idle GPUs are a known 0, not an unknown.
  EXPECT_EQ(find("101.batch").gpu_util, 0.0);
  // A job that never ran holds nothing known.
  EXPECT_EQ(find("106").gpus, std::nullopt);
  EXPECT_EQ(find("106").gpu_hours, std::nullopt);
}

TEST(GpuFigures, NotReadUnlessAskedFor) {
  std::vector<std::string> texts;
  std::string err;
  for (const JobRecord& r : ReadLines(kListing, &texts, &err, false)) {
    EXPECT_FALSE(r.gpus || r.gpu_hours || r.gpus_busy || r.gpu_util || r.gpu_mem_max_kb) << r.job_id;
  }
  EXPECT_EQ(err, "");
}

TEST(GpuFigures, ColumnsNotListedGiveNone) {
  // Without AllocTRES, no GPUs: the use is read, nothing divides it.
  const std::string listing =
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|TRESUsageInTot\n"
      "7|ann|1|2026-12-16T10:00:00|01:00:00|1G||00:10:00|\n"
      "7.0||1|2026-12-16T10:00:00|01:00:00||1000K|00:10:00|gres/gpuutil=50,mem=1000K\n";
  std::vector<std::string> texts;
  std::string err;
  const std::vector<JobRecord> records = ReadLines(listing, &texts, &err);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[1].gpus, std::nullopt);
  EXPECT_EQ(records[1].gpu_hours, std::nullopt);
  EXPECT_EQ(records[1].gpus_busy, 0.5);
  EXPECT_EQ(records[1].gpu_util, std::nullopt);
  EXPECT_EQ(records[1].gpu_mem_max_kb, std::nullopt);
}

TEST(GpuFigures, ValueTexts) {
  const std::string head =
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|AllocTRES|MaxRSS|TotalCPU|TRESUsageInTot|TRESUsageInMax\n"
      "7|ann|1|2026-12-16T10:00:00|01:00:00|1G|cpu=1,gres/gpu=2||00:10:00||\n";
  const struct {
    std::string tot, max;
    std::optional<double> busy, mem_kb;
    std::string err;
  } cases[] = {
      {"gres/gpuutil=150", "gres/gpumem=77.50M", 1.5, 77.5 * 1024, ""},
      {"gres/gpuutil=1.50K", "gres/gpumem=1G", 15.36, 1024.0 * 1024, ""},  // before 23.11.7, converted
      {"gres/gpuutil=0", "gres/gpumem=0", 0.0, 0.0, ""},
      {"mem=1K", "mem=1K", std::nullopt, std::nullopt, ""},
      {"gres/gpuutil=lots", "", std::nullopt, std::nullopt,
       "Don't know how to parse TRESUsageInTot |gres/gpuutil=lots|"},
      {"gres/gpuutil=-5", "", std::nullopt, std::nullopt,
       "Don't know how to parse TRESUsageInTot |gres/gpuutil=-5|"},
      {"", "cpu=1,gres/gpumem=12Q", std::nullopt, std::nullopt,
       "Don't know how to parse TRESUsageInMax |cpu=1,gres/gpumem=12Q|"},
      {"", "gres/gpumem=" + std::string(400, '9') + "P", std::nullopt, std::nullopt,
       "Don't know how to parse TRESUsageInMax |gres/gpumem=" + std::string(400, '9') + "P|"},
  };
  for (const auto& c : cases) {
    const std::string listing = head +
                                "7.0||1|2026-12-16T10:00:00|01:00:00||cpu=1,gres/gpu=2|1000K|00:10:00|" +
                                c.tot + "|" + c.max + "\n";
    std::vector<std::string> texts;
    std::string err;
    const std::vector<JobRecord> records = ReadLines(listing, &texts, &err);
    EXPECT_EQ(err, c.err) << c.tot << " " << c.max;
    if (!c.err.empty()) {
      EXPECT_EQ(records.size(), 1U);
      continue;
    }
    ASSERT_EQ(records.size(), 2U);
    ExpectNear(records[1].gpus_busy, c.busy, c.tot);
    ExpectNear(records[1].gpu_mem_max_kb, c.mem_kb, c.max);
    ExpectNear(records[1].gpu_util, c.busy ? std::optional<double>(*c.busy / 2) : std::nullopt, c.tot);
  }

  // An AllocTRES whose GPUs cannot be read, a step's or its job's.
  std::vector<std::string> texts;
  std::string err;
  ReadLines(
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|AllocTRES|MaxRSS|TotalCPU\n"
      "7|ann|1|2026-12-16T10:00:00|01:00:00|1G|cpu=1,gres/gpu=two||00:10:00\n",
      &texts, &err);
  EXPECT_EQ(err, "Don't know how to parse AllocTRES |cpu=1,gres/gpu=two|");
  texts.clear();
  err.clear();
  ReadLines(
      "JobID|User|NCPUS|Start|Elapsed|ReqMem|AllocTRES|MaxRSS|TotalCPU\n"
      "7|ann|1|2026-12-16T10:00:00|01:00:00|1G|gres/gpu:a100||00:10:00\n"
      "7.0||1|2026-12-16T10:00:00|01:00:00|||1000K|00:10:00\n",
      &texts, &err, true, false);
  EXPECT_EQ(err, "Don't know how to parse AllocTRES |gres/gpu:a100|");
}

}  // namespace
}  // namespace effreport
