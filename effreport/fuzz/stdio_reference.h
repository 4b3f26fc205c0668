// The plain C reading of a listing line, for the fuzzers to hold the library
// to: strspn/strcspn for the fields, sscanf into buffers as long as the line
// for the words and durations, strstr and atof for the memory sizes, and
// snprintf with the report's row format. It shares no code with the library.
//
// The reading is used only where it is well defined and where the report
// means the same thing by design. It declines (Verdict::kUnchecked) when
//   - an integer component of Elapsed or TotalCPU that sscanf's "%d" would
//     convert lies outside the range of int (undefined for sscanf; the
//     report saturates);
//   - the seconds of a duration start with "infi" but do not spell
//     "infinity" (glibc's sscanf fails there, strtod reads "inf");
//   - a memory number, after its blanks and sign, starts with "0x", "0X" or a letter
//     of inf or nan (atof reads those as hexadecimal, infinity or NaN; the
//     report reads decimal reals only);
//   - the line has fewer than ten words (vertical tab and form feed end a
//     word but not a field), so that a word it needs was never set; the
//     NCPUS, ReqMem and MaxRSS messages are still checked when the words
//     they depend on were read.
// Lines holding a NUL byte are not readable as C strings at all; callers
// hand over the text before the NUL, as fgets and strlen would.
//
// The report's own rules, which the reading states directly:
//   - a third word that is not a whole decimal integer within the range of
//     int (where "%d" would stop early, overflow, or shift the later words)
//     gives the message "Don't know how to parse NCPUS |<word>|";
//   - the ReqMem and then the MaxRSS message when no suffix is found;
//   - for a figure that is infinite or NaN, the first in the row's order,
//     the message naming its field: Elapsed for the wall time; TotalCPU for
//     the CPU hours, the CPUs used and the CPU efficiency; ReqMem; MaxMem
//     for the peak and the memory efficiency.
// A User word of any length is read whole (the buffers hold the line), so
// long users are compared too.
#pragma once

#include <string>

namespace effreport_fuzz {

enum class Verdict {
  kRow,        // `text` is the row, line feed included
  kFailure,    // `text` is the message, without line feed
  kUnchecked,  // the plain reading is undefined or differs by design
};

struct ReferenceLine {
  Verdict verdict = Verdict::kUnchecked;
  std::string text;
};

// Fields of a NUL-terminated line: runs of characters other than blank, tab,
// carriage return and line feed.
int ReferenceCountFields(const char* line);

// The row or message for a NUL-terminated line of ten fields.
ReferenceLine ReferenceJobLine(const char* line);

// The hours of a NUL-terminated Elapsed (or, with `total_cpu`, TotalCPU)
// text as sscanf reads it; false where the reading declines (above).
bool ReferenceHours(const char* field, bool total_cpu, double& hours);

// A NUL-terminated ReqMem (with `req_mem`) or MaxRSS text by strstr and
// atof.
struct ReferenceMemory {
  bool found = false;       // a suffix was found
  bool comparable = false;  // atof reads the number as a decimal real
  double kb = 0.0;
};
ReferenceMemory ReferenceMemoryKB(const char* field, bool req_mem);

// Printable form of arbitrary bytes for failure reports.
std::string Escaped(const std::string& bytes);

}  // namespace effreport_fuzz
