// A parsable listing of GPU jobs, built line by line from what SLURM's
// sacct writes, and an independent reading of its GPU figures (regular
// expressions and std::stod, not the report's readers) to hold the
// report's against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace effreport::gpu_test {

// The sources of the forms:
// [tres]  SLURM's GPU accounting page (doc/html/gres.shtml, "Accounting"):
//         TRESUsageInTot "cpu=00:00:22,energy=0,fs/disk=175227,
//         gres/gpumem=72532M,gres/gpuutil=200,mem=1257496K,pages=0,vmem=0"
//         for two tasks of one GPU each; TRESUsageInAve half of it.
// [alloc] AllocTRES "billing=10,cpu=10,gres/gpu=4,mem=374000M,node=2";
//         slurm.conf(5), AccountingStorageTRES: a typed "gres/gpu:a100"
//         is tracked beside the untyped "gres/gpu", which counts GPUs of
//         every type.
// [2405]  CHANGELOG 24.05.1, gpu/nvml: gpuutil and gpumem are summed over
//         all the GPUs of a task (before, the last GPU's alone), so a task
//         on four busy GPUs reads up to 400.
// [conv]  sacct prints gres/gpumem through its size units ("1648M",
//         "77.50M"), bytes under --noconvert; gres/gpuutil as a bare
//         integer (slurmdb_make_tres_string_from_simple).
// [jag]   jobacct_gather and slurmstepd: a task's gpuutil and gpumem are
//         the highest of its samples; Tot sums them over the step's tasks,
//         Max is the largest task's.
// [none]  a value missing (INFINITE64) is left out of the TRES list
//         (assoc_mgr_make_tres_str_from_array): without GPU accounting the
//         gres/gpu* usage entries are not there at all, zero is printed.
// [ci]    the project's test cluster (SLURM 22.05): two GPUs as a count
//         show in AllocTRES as "gres/gpu=2"; no usage entries.
inline const std::string kTitles =
    "JobID|User|NCPUS|Start|Elapsed|Timelimit|State|ReqMem|AllocTRES|MaxRSS|TotalCPU|TRESUsageInTot|"
    "TRESUsageInMax|JobName\n";

inline const std::string kListing =
    kTitles +
    // Two nodes, four untyped GPUs [alloc]; the batch step holds the first
    // node's two, busy with nothing (zero is printed [none]).
    "101|alice|10|2026-12-16T10:00:00|02:00:00|04:00:00|COMPLETED|374000M|"
    "billing=10,cpu=10,gres/gpu=4,mem=374000M,node=2||10:00:00|||train\n"
    "101.batch||5|2026-12-16T10:00:00|02:00:00||COMPLETED||cpu=5,gres/gpu=2,mem=187000M,node=1|"
    "10000K|00:10:00|cpu=00:10:00,energy=0,fs/disk=1000,gres/gpumem=0,gres/gpuutil=0,mem=10000K,pages=0,"
    "vmem=20000K|cpu=00:10:00,energy=0,fs/disk=1000,gres/gpumem=0,gres/gpuutil=0,mem=10000K,pages=0,"
    "vmem=20000K|batch\n"
    // Two tasks of two GPUs each, one per node: Tot sums the tasks' peaks
    // (180 + 120), Max is the busier task's [tres] [jag].
    "101.0||10|2026-12-16T10:10:00|01:30:00||COMPLETED||cpu=10,gres/gpu=4,mem=374000M,node=2|"
    "628748K|09:50:00|cpu=09:50:00,energy=0,fs/disk=175227,gres/gpumem=72532M,gres/gpuutil=300,"
    "mem=1257496K,pages=0,vmem=0|cpu=05:00:00,energy=0,fs/disk=87613,gres/gpumem=36266M,gres/gpuutil=180,"
    "mem=628748K,pages=0,vmem=0|train\n"
    // Typed GPUs beside the untyped count [alloc]: one task on four GPUs at
    // 396, from 24.05.1 the sum over them [2405]; a step that holds no GPU
    // in a GPU job.
    "102|bob|4|2026-12-16T11:00:00|01:00:00|02:00:00|COMPLETED|64G|"
    "billing=4,cpu=4,gres/gpu=4,gres/gpu:a100=4,mem=64G,node=1||03:00:00|||infer\n"
    "102.0||4|2026-12-16T11:00:00|00:45:00||COMPLETED||cpu=4,gres/gpu:a100=4,gres/gpu=4,mem=64G,node=1|"
    "1648M|02:59:00|cpu=02:59:00,gres/gpumem=1648M,gres/gpuutil=396,mem=1648M|"
    "cpu=02:59:00,gres/gpumem=1648M,gres/gpuutil=396,mem=1648M|infer\n"
    "102.1||1|2026-12-16T11:45:00|00:15:00||COMPLETED||cpu=1,mem=16G,node=1|"
    "2048K|00:01:00|cpu=00:01:00,gres/gpumem=0,gres/gpuutil=0,mem=2048K|"
    "cpu=00:01:00,gres/gpumem=0,gres/gpuutil=0,mem=2048K|copy\n"
    // --noconvert: every size in bytes [conv]; 1728053248 bytes = 1648 MiB.
    "103|carol|2|2026-12-16T12:00:00|00:30:00|01:00:00|COMPLETED|8G|"
    "billing=2,cpu=2,gres/gpu=1,mem=8589934592,node=1||00:20:00|||tune\n"
    "103.0||2|2026-12-16T12:00:00|00:30:00||COMPLETED||cpu=2,gres/gpu=1,mem=8589934592,node=1|"
    "104857600|00:20:00|cpu=00:20:00,energy=0,gres/gpumem=1728053248,gres/gpuutil=66,mem=104857600|"
    "cpu=00:20:00,energy=0,gres/gpumem=1728053248,gres/gpuutil=66,mem=104857600|tune\n"
    // A GPU job where GPU use is not gathered (22.05, AutoDetect=off or
    // nvidia, accounting without gres/gpu): no usage entries [none] [ci];
    // its extern step's AllocTRES blank, the job's taken.
    "104|dave|1|2026-12-16T13:00:00|01:00:00|01:00:00|COMPLETED|4G|"
    "billing=1,cpu=1,gres/gpu=2,mem=4G,node=1||00:30:00|||plain\n"
    "104.extern||1|2026-12-16T13:00:00|01:00:00||COMPLETED|||"
    "1000K|00:00:00|cpu=00:00:00,energy=0,mem=1000K|cpu=00:00:00,energy=0,mem=1000K|extern\n"
    "104.batch||1|2026-12-16T13:00:00|01:00:00||COMPLETED||cpu=1,gres/gpu=2,mem=4G,node=1|"
    "3000K|00:30:00|cpu=00:30:00,energy=0,mem=3000K|cpu=00:30:00,energy=0,mem=3000K|batch\n"
    // A job without GPUs on a GPU cluster: its AllocTRES names none.
    "105|alice|1|2026-12-16T14:00:00|00:30:00|01:00:00|COMPLETED|1G|"
    "billing=1,cpu=1,mem=1G,node=1||00:15:00|||cpu\n"
    "105.batch||1|2026-12-16T14:00:00|00:30:00||COMPLETED||cpu=1,mem=1G,node=1|"
    "5000K|00:15:00|cpu=00:15:00,gres/gpumem=0,gres/gpuutil=0,mem=5000K|"
    "cpu=00:15:00,gres/gpumem=0,gres/gpuutil=0,mem=5000K|batch\n"
    // Never ran: a blank AllocTRES, no steps.
    "106|bob|4|None|00:00:00|01:00:00|CANCELLED by 0|8G|||00:00:00|||never\n";

// ---- The independent reading

// A line's fields by title.
using Fields = std::map<std::string, std::string>;

inline std::vector<Fields> ReadListing(const std::string& listing) {
  std::istringstream in(listing);
  std::string line;
  std::vector<std::string> titles;
  std::getline(in, line);
  std::stringstream title_line(line);
  for (std::string title; std::getline(title_line, title, '|');) titles.push_back(title);
  std::vector<Fields> lines;
  while (std::getline(in, line)) {
    Fields fields;
    std::size_t begin = 0;
    for (const std::string& title : titles) {
      const std::size_t bar = line.find('|', begin);
      fields[title] = line.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin);
      begin = bar == std::string::npos ? line.size() : bar + 1;
    }
    lines.push_back(fields);
  }
  return lines;
}

inline double Hours(const std::string& hh_mm_ss) {
  std::smatch m;
  const std::regex clock(R"((\d+):(\d\d):(\d\d))");
  if (!std::regex_match(hh_mm_ss, m, clock)) throw std::invalid_argument(hh_mm_ss);
  return std::stod(m[1]) + std::stod(m[2]) / 60 + std::stod(m[3]) / 3600;
}

// The value of entry `name` in a TRES list, as text.
inline std::optional<std::string> Entry(const std::string& tres, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(tres, m, std::regex("(?:^|,)" + name + "=([^,]*)"))) return std::nullopt;
  return m[1].str();
}

inline double SizeKb(const std::string& text) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(R"(([0-9.]+)([KMGTP]?))"))) throw std::invalid_argument(text);
  const std::map<std::string, double> unit = {{"", 1.0 / 1024},
                                              {"K", 1.0},
                                              {"M", 1024.0},
                                              {"G", 1024.0 * 1024},
                                              {"T", 1024.0 * 1024 * 1024},
                                              {"P", 1024.0 * 1024 * 1024 * 1024}};
  return std::stod(m[1]) * unit.at(m[2]);
}

// GPUs held: gres/gpu=, else the typed ones summed, else 0.
inline int Gpus(const std::string& tres) {
  if (const auto untyped = Entry(tres, "gres/gpu")) return std::stoi(*untyped);
  int typed = 0;
  const std::regex entry("(?:^|,)gres/gpu:[^=,]+=([0-9]+)");
  for (std::sregex_iterator it(tres.begin(), tres.end(), entry), end; it != end; ++it) {
    typed += std::stoi((*it)[1]);
  }
  return typed;
}

struct GpuFigures {
  std::string job_id;
  std::optional<double> gpus, gpu_hours, gpus_busy, gpu_util, gpu_mem_max_kb;
  double walltime = 0;
};

// The figures of every line, steps taking a blank AllocTRES from their job.
inline std::vector<GpuFigures> LineFigures(const std::string& listing) {
  std::vector<GpuFigures> out;
  std::string job_alloc;
  for (const Fields& f : ReadListing(listing)) {
    GpuFigures g;
    g.job_id = f.at("JobID");
    g.walltime = Hours(f.at("Elapsed"));
    const bool step = g.job_id.find('.') != std::string::npos;
    if (!step) job_alloc = f.at("AllocTRES");
    const std::string alloc = f.at("AllocTRES").empty() && step ? job_alloc : f.at("AllocTRES");
    if (!alloc.empty()) {
      g.gpus = Gpus(alloc);
      g.gpu_hours = *g.gpus * g.walltime;
    }
    if (const auto util = Entry(f.at("TRESUsageInTot"), "gres/gpuutil")) {
      g.gpus_busy = std::stod(*util) / 100;
      if (g.gpus && *g.gpus > 0) g.gpu_util = *g.gpus_busy / *g.gpus;
    }
    if (const auto mem = Entry(f.at("TRESUsageInMax"), "gres/gpumem")) g.gpu_mem_max_kb = SizeKb(*mem);
    out.push_back(g);
  }
  return out;
}

// The figures of a job, from its job line and its steps: its GPUs and
// their hours the job line's, their use the steps' GPU-hours of SM use
// (gpus_busy x the step's hours) over the job's GPU-hours, the busiest
// task's GPU memory the most of any step.
struct JobGpus {
  std::string job_id, user;
  std::optional<double> gpus, gpu_hours, gpu_util, gpu_mem_max_kb;
  double reserved_cpu_hours = 0, used_cpu_hours = 0;
  std::optional<double> unused_limit_hours;  // (limit - elapsed) x NCPUS
};

inline std::vector<JobGpus> JobFigures(const std::string& listing) {
  const std::vector<Fields> lines = ReadListing(listing);
  const std::vector<GpuFigures> figures = LineFigures(listing);
  std::vector<JobGpus> jobs;
  double busy_hours = 0;
  bool has_busy = false;
  bool has_step = false;
  const auto close = [&] {
    if (jobs.empty()) return;
    JobGpus& j = jobs.back();
    if (has_busy && j.gpu_hours && *j.gpu_hours > 0) j.gpu_util = busy_hours / *j.gpu_hours;
    if (!has_step) jobs.pop_back();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Fields& f = lines[i];
    const GpuFigures& g = figures[i];
    if (g.job_id.find('.') != std::string::npos) {
      has_step = true;
      JobGpus& j = jobs.back();
      if (g.gpus_busy) {
        busy_hours += *g.gpus_busy * g.walltime;
        has_busy = true;
      }
      if (g.gpu_mem_max_kb) j.gpu_mem_max_kb = std::max(j.gpu_mem_max_kb.value_or(0), *g.gpu_mem_max_kb);
      continue;
    }
    close();
    busy_hours = 0;
    has_busy = false;
    has_step = false;
    JobGpus j;
    j.job_id = g.job_id;
    j.user = f.at("User");
    j.gpus = g.gpus;
    j.gpu_hours = g.gpu_hours;
    j.reserved_cpu_hours = std::stod(f.at("NCPUS")) * g.walltime;
    j.used_cpu_hours = Hours(f.at("TotalCPU"));
    const std::string limit = f.count("Timelimit") ? f.at("Timelimit") : "";
    if (!limit.empty() && limit != "UNLIMITED" && limit != "Partition_Limit") {
      j.unused_limit_hours = (Hours(limit) - g.walltime) * std::stod(f.at("NCPUS"));
    }
    jobs.push_back(j);
  }
  close();
  return jobs;
}

// The limits that would have fitted a job: its elapsed time and peak
// memory and 20 % more, up to whole minutes ("[D-]HH:MM:00") and whole MiB
// (in KB), at least one of each; worked in whole seconds and bytes.
inline std::string SuggestedTime(long long seconds) {
  const long long minutes = std::max(1LL, (seconds * 6 + 5 * 60 - 1) / (5 * 60));
  char text[32];
  if (minutes >= 24 * 60) {
    std::snprintf(text, sizeof text, "%lld-%02lld:%02lld:00", minutes / (24 * 60), minutes / 60 % 24,
                  minutes % 60);
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:00", minutes / 60, minutes % 60);
  }
  return text;
}
inline double SuggestedMemKb(long long bytes) {
  const long long mib = std::max(1LL, (bytes * 6 + 5 * 1048576 - 1) / (5 * 1048576));
  return static_cast<double>(mib) * 1024;
}

struct SummaryGpus {
  std::string key;  // the user; empty for all
  double unused_cpu_hours = 0;
  std::optional<double> unused_limit_hours, gpu_hours, gpu_util, unused_gpu_hours;
};

// Over `jobs`: the sums, GPU use weighted by the GPU-hours of the jobs
// whose use is known, and what of those hours went unused.
inline SummaryGpus Summarize(const std::string& key, const std::vector<JobGpus>& jobs) {
  SummaryGpus s;
  s.key = key;
  double known_hours = 0, busy_hours = 0;
  bool any_util = false;
  for (const JobGpus& j : jobs) {
    s.unused_cpu_hours += j.reserved_cpu_hours - j.used_cpu_hours;
    if (j.unused_limit_hours) s.unused_limit_hours = s.unused_limit_hours.value_or(0) + *j.unused_limit_hours;
    if (j.gpu_hours) s.gpu_hours = s.gpu_hours.value_or(0) + *j.gpu_hours;
    if (j.gpu_util) {
      any_util = true;
      known_hours += *j.gpu_hours;
      busy_hours += *j.gpu_util * *j.gpu_hours;
    }
  }
  if (any_util) {
    s.gpu_util = busy_hours / known_hours;
    s.unused_gpu_hours = known_hours - busy_hours;
  }
  return s;
}

// Per user in the order of their first job, then over all jobs.
inline std::vector<SummaryGpus> Summaries(const std::vector<JobGpus>& jobs) {
  std::vector<std::string> users;
  for (const JobGpus& j : jobs) {
    if (std::find(users.begin(), users.end(), j.user) == users.end()) users.push_back(j.user);
  }
  std::vector<SummaryGpus> out;
  for (const std::string& user : users) {
    std::vector<JobGpus> own;
    for (const JobGpus& j : jobs) {
      if (j.user == user) own.push_back(j);
    }
    out.push_back(Summarize(user, own));
  }
  out.push_back(Summarize("", jobs));
  return out;
}

}  // namespace effreport::gpu_test
