/*
 * Feeds the report a listing from memory through a read callback and gathers the bytes its write
 * callbacks receive, in order, into strings. The callbacks hold references to locals, so they are
 * good only during the one RunReport call.
 */
#include "in_memory_run.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace effreport_fuzz {
namespace {

// Reads of these sizes in turn, as far as the driver's room allows.
constexpr std::size_t kDribble[] = {1, 2, 3, 5, 8, 13, 1021, 1022, 1023, 1024, 1025, 2047, 7};

}  // namespace

Outcome RunInMemory(std::string_view listing, const effreport::ReportOptions& options, bool dribble,
                    bool with_file) {
  Outcome outcome;
  std::size_t offset = 0;
  std::size_t call = 0;
  bool ended = false;
  const effreport::ReadInput read = [&](char* buffer, std::size_t capacity) -> std::size_t {
    if (ended) {
      std::fprintf(stderr, "the input was read again after its end\n");
      std::abort();
    }
    std::size_t n = listing.size() - offset;
    // Given enough capacity, a 29-byte listing arrives as 1, 2, 3, 5, 8, 10 and then 0 bytes.
    if (dribble && n > kDribble[call % std::size(kDribble)]) n = kDribble[call % std::size(kDribble)];
    if (n > capacity) n = capacity;
    ++call;
    std::memcpy(buffer, listing.data() + offset, n);
    offset += n;
    // A read of 0 bytes tells the driver the input is over, so the next call aborts; a capacity of
    // 0 would count as the end too.
    ended = n == 0;
    return n;
  };
  const effreport::WriteOutput to_stdout = [&](std::string_view bytes) { outcome.to_stdout.append(bytes); };
  effreport::WriteOutput to_file;
  if (with_file) to_file = [&](std::string_view bytes) { outcome.to_file.append(bytes); };
  outcome.status = effreport::RunReport(read, to_stdout, to_file, options);
  return outcome;
}

}  // namespace effreport_fuzz
