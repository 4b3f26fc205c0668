// The report run over a listing held in memory, as the tests drive it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "report.h"

namespace effreport {

struct Outcome {
  int status = -1;
  std::string out;   // standard output
  std::string file;  // the OUTPUT file
};

// Runs the report over `listing`, handed over `chunk` bytes per read at most;
// the read that reaches byte `fail_at` fails.
inline Outcome RunOn(const std::string& listing, std::size_t chunk = 1 << 20,
                     std::size_t fail_at = std::string::npos, const ReportOptions& options = {}) {
  Outcome outcome;
  std::size_t offset = 0;
  bool failed = false;
  const ReadInput read = [&](char* buffer, std::size_t capacity) {
    EXPECT_FALSE(failed) << "read again after a read error";
    if (offset == fail_at) {
      failed = true;
      return kReadFailed;
    }
    const std::size_t n = std::min({capacity, chunk, std::min(listing.size(), fail_at) - offset});
    listing.copy(buffer, n, offset);
    offset += n;
    return n;
  };
  const WriteOutput to_stdout = [&](std::string_view bytes) { outcome.out.append(bytes); };
  const WriteOutput to_file = [&](std::string_view bytes) { outcome.file.append(bytes); };
  outcome.status = RunReport(read, to_stdout, to_file, options);
  return outcome;
}

// RunOn with `options`, the listing handed over whole.
inline Outcome RunWith(const ReportOptions& options, const std::string& listing) {
  return RunOn(listing, 1 << 20, std::string::npos, options);
}

}  // namespace effreport
