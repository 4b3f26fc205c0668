// One job line of the accounting listing and the figures derived from it.
#pragma once

#include <string_view>

namespace effreport {

// The text fields are views into the line they were read from and stay
// valid only as long as that line's characters do.
struct JobRecord {
  std::string_view job_id;      // JobID, printed as SLURM_JOBID
  std::string_view user;        // User, printed as USERNAME
  int ncpus = 0;                // NCPUS, printed as NCPUS_REQ
  std::string_view start_date;  // printed before the "@" of START_DATE_AND_TIME
  std::string_view start_time;  // printed after it

  double job_walltime = 0.0;      // Elapsed in hours
  double job_cpu_hours = 0.0;     // TotalCPU in hours
  double ncpus_used = 0.0;        // jobCpuHours / jobWalltime, 0 unless jobWalltime > 0
  double cpu_eff = 0.0;           // ncpusUsed / ncpus, 0 unless ncpus > 0
  double mem_requested_kb = 0.0;  // ReqMem in KB (1024 bytes)
  double max_mem_used_kb = 0.0;   // MaxRSS in KB
  double mem_eff = 0.0;           // maxMemUsedKB / memRequestedKB, 0 unless memRequestedKB > 0
};

}  // namespace effreport
