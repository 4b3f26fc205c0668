/*
 * Turns one listing line into the report row, a failure message or no verdict, using C string
 * functions throughout. ReferenceJobLine copies the words out with sscanf, settles the count and
 * the memory suffixes, then has ReferenceHours and ReferenceMemoryKB supply the numbers that the
 * ratios and the printed row are built from. A reading that declines surfaces as a default
 * ReferenceLine, which is kUnchecked. The functions keep no state between calls.
 */
#include "stdio_reference.h"

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace effreport_fuzz {
namespace {

// The widths are minimums, so a longer word widens the row instead of being cut.
constexpr char kRowFormat[] =
    "%20s  %8s  %10s@%8s  %12.2lf  %13.2lf  %9d  %10.2lf  %7.5lf  %16.2lf  %15.2lf  %7.5lf\n";

// A whole decimal integer within the range of int: sign, digits, nothing else.
bool ReadWholeInt(const char* word, int& value) {
  // strtoll by itself would skip leading white space and read an empty word as 0, so a digit must
  // follow the optional sign.
  const char* digits = word + (*word == '+' || *word == '-' ? 1 : 0);
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an earlier ERANGE would
  // otherwise linger.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(word, &end, 10);
  if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// "%d:" repeated `integers` times, then "%lf", as sscanf reads it; the
// components it does not reach stay 0. False when that reading is undefined
// (an integer beyond int) or differs from strtod by design (see header).
bool ReadDuration(const char* text, int integers, int (&parts)[3], double& seconds) {
  // Walk the text as far as sscanf gets, to see what it would convert.
  const char* p = text;
  // Turns false once sscanf would stop before "%lf". Integers beyond that point are never
  // converted, so their range does not matter: "5" read with two integers stops after the first
  // and means 5 hours.
  bool reaches_seconds = true;
  for (int k = 0; k < integers && reaches_seconds; ++k) {
    if (k > 0) {
      // A ":" in a scanf format skips no blanks, so "1 :02" ends here after the 1.
      if (*p != ':') {
        reaches_seconds = false;
        break;
      }
      ++p;
    }
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;  // as "%d" skips them
    const char* digits = p + (*p == '+' || *p == '-' ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits))) {
      reaches_seconds = false;
      break;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    p = end;
  }
  if (reaches_seconds && *p == ':') {
    const char* s = p + 1;
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (*s == '+' || *s == '-') ++s;
    if (strncasecmp(s, "infi", 4) == 0 && strncasecmp(s, "infinity", 8) != 0) return false;
  }

  // sscanf leaves unreached arguments untouched and the caller passes `parts` uninitialised, so
  // the zeros must be set first.
  parts[0] = parts[1] = parts[2] = 0;
  seconds = 0.0;
  // Shorter forms fill `parts` from the right, so the slots stay days, hours and minutes whichever
  // form is read.
  switch (integers) {
    case 3:
      std::sscanf(text, "%d:%d:%d:%lf", &parts[0], &parts[1], &parts[2], &seconds);
      break;
    case 2:
      std::sscanf(text, "%d:%d:%lf", &parts[1], &parts[2], &seconds);
      break;
    default:
      std::sscanf(text, "%d:%lf", &parts[2], &seconds);
      break;
  }
  return true;
}

double Hours(const int (&parts)[3], double seconds) {
  // "1-12:30:00" gives 24 + 12 + 30 / 60.0 = 36.5. Another grouping of the sum could round
  // differently.
  return ((24.0 * parts[0] + parts[1]) + parts[2] / 60.0) + seconds / 3600.0;
}

}  // namespace

// The first "-" selects the form with days, even when a "." is present. A leading "-" becomes a
// leading ":", at which the first "%d" fails, so "-1:00:00" gives 0 hours. `hours` is left alone
// when the result is false.
bool ReferenceHours(const char* field, bool total_cpu, double& hours) {
  std::vector<char> text(field, field + std::strlen(field) + 1);
  int parts[3];
  double seconds = 0.0;
  int integers = 2;
  if (char* dash = std::strchr(text.data(), '-')) {
    *dash = ':';
    integers = 3;
  } else if (total_cpu && std::strchr(text.data(), '.') != nullptr) {
    // With `total_cpu`, "02:30.5" is 2 minutes and 30.5 seconds. Without it, the same text reads
    // as 2 hours and 30 minutes and stops at the ".", giving 2.5 hours.
    integers = 1;
  }
  if (!ReadDuration(text.data(), integers, parts, seconds)) return false;
  hours = Hours(parts, seconds);
  return true;
}

namespace {

struct Suffix {
  const char* text;
  double factor;
};
// Table order decides, not position in the text: "1M2K" matches "K" first, atof reads 1 from
// "1M2", and the result is 1 KB.
constexpr Suffix kReqMemSuffixes[] = {{"Mn", 1024.0}, {"Gn", 1024.0 * 1024.0}, {"Mc", 1024.0}};
constexpr Suffix kMaxRssSuffixes[] = {{"K", 1.0}, {"M", 1024.0}, {"G", 1024.0 * 1024.0}};

}  // namespace

ReferenceMemory ReferenceMemoryKB(const char* field, bool req_mem) {
  // The reference binds to arrays of exactly three entries, so both tables must keep that length.
  const Suffix(&suffixes)[3] = req_mem ? kReqMemSuffixes : kMaxRssSuffixes;
  ReferenceMemory memory;
  for (const Suffix& suffix : suffixes) {
    const char* at = std::strstr(field, suffix.text);
    if (at == nullptr) continue;
    memory.found = true;
    const std::string number(field, at);
    const char* n = number.c_str();
    while (std::isspace(static_cast<unsigned char>(*n))) ++n;  // as atof skips them
    if (*n == '+' || *n == '-') ++n;
    // strchr also finds the terminating NUL, so without the first test an empty number would count
    // as special; it is comparable and reads as 0.
    const bool special =
        (*n != '\0' && std::strchr("iInN", *n) != nullptr) || (n[0] == '0' && (n[1] == 'x' || n[1] == 'X'));
    // `found` is already true here, so the caller can still rule out the missing-suffix message.
    if (special) return memory;
    memory.comparable = true;
    memory.kb = std::atof(number.c_str()) * suffix.factor;
    return memory;
  }
  return memory;
}

namespace {

std::string Message(const char* field, const char* word) {
  return std::string("Don't know how to parse ") + field + " |" + word + "|";
}

}  // namespace

int ReferenceCountFields(const char* line) {
  static constexpr char kSeparators[] = " \t\r\n";
  int count = 0;
  for (;;) {
    line += std::strspn(line, kSeparators);
    if (*line == '\0') return count;
    line += std::strcspn(line, kSeparators);
    ++count;
  }
}

ReferenceLine ReferenceJobLine(const char* line) {
  // No word can be longer than the line, so each buffer holds any word and its NUL although "%s"
  // has no width.
  const std::size_t size = std::strlen(line) + 1;
  std::vector<std::vector<char>> w(10, std::vector<char>(size));
  // The third word on its own first: "%d" would take a prefix of it.
  if (std::sscanf(line, "%s %s %s", w[0].data(), w[1].data(), w[2].data()) != 3) return {};
  int ncpus = 0;
  // This has to precede the full scan: for "8x", "%d" would take the 8 and leave "x" to the next
  // "%s", shifting every later word.
  if (!ReadWholeInt(w[2].data(), ncpus)) return {Verdict::kFailure, Message("NCPUS", w[2].data())};
  // Ten fields can be fewer than ten words, since vertical tab and form feed
  // end a word but not a field; the words sscanf does not reach are unset.
  const int words =
      std::sscanf(line, "%s %s %d %s %s %s %s %s %s %s", w[0].data(), w[1].data(), &ncpus, w[3].data(),
                  w[4].data(), w[5].data(), w[6].data(), w[7].data(), w[8].data(), w[9].data());
  const char* job_id = w[0].data();
  const char* user = w[1].data();
  const char* start_date = w[3].data();
  const char* start_time = w[4].data();

  // The count includes the "%d", so seven conversions mean w[6] is set and nine mean w[8] is.
  // ReqMem is judged before MaxRSS is required.
  if (words < 7) return {};
  const ReferenceMemory requested = ReferenceMemoryKB(w[6].data(), true);
  if (!requested.found) return {Verdict::kFailure, Message("ReqMem", w[6].data())};
  if (words < 9) return {};
  const ReferenceMemory max_used = ReferenceMemoryKB(w[8].data(), false);
  if (!max_used.found) return {Verdict::kFailure, Message("MaxMem", w[8].data())};
  if (words < 10) return {};

  double walltime = 0.0;
  double cpu_hours = 0.0;
  // Declining waits until both suffixes are known to exist, so a line with an incomparable number
  // can still yield a suffix message.
  if (!ReferenceHours(w[5].data(), false, walltime) || !ReferenceHours(w[9].data(), true, cpu_hours) ||
      !requested.comparable || !max_used.comparable) {
    return {};
  }
  // The comparisons are also false for NaN, which then gives 0. With 2 hours of wall time, 4 CPU
  // hours and 4 CPUs, 2 CPUs are used at an efficiency of 0.5.
  const double ncpus_used = walltime > 0 ? cpu_hours / walltime : 0.0;
  const double cpu_eff = ncpus > 0 ? ncpus_used / ncpus : 0.0;
  const double mem_eff = requested.kb > 0 ? max_used.kb / requested.kb : 0.0;

  // The row's figures in its order, each with the field it comes from.
  const struct {
    double value;
    const char* field;
    const char* word;
  } figures[] = {
      {walltime, "Elapsed", w[5].data()},    {cpu_hours, "TotalCPU", w[9].data()},
      {ncpus_used, "TotalCPU", w[9].data()}, {cpu_eff, "TotalCPU", w[9].data()},
      {requested.kb, "ReqMem", w[6].data()}, {max_used.kb, "MaxMem", w[8].data()},
      {mem_eff, "MaxMem", w[8].data()},
  };
  // Finite operands can still overflow in a division, so the ratios are tested as well as the
  // values read.
  for (const auto& f : figures) {
    if (!std::isfinite(f.value)) return {Verdict::kFailure, Message(f.field, f.word)};
  }

  // The first call only measures and the second writes, so both argument lists must stay
  // identical. The extra byte holds the NUL, which the returned text omits.
  const int n = std::snprintf(nullptr, 0, kRowFormat, job_id, user, start_date, start_time, walltime,
                              cpu_hours, ncpus, ncpus_used, cpu_eff, requested.kb, max_used.kb, mem_eff);
  std::vector<char> row(static_cast<std::size_t>(n) + 1);
  std::snprintf(row.data(), row.size(), kRowFormat, job_id, user, start_date, start_time, walltime, cpu_hours,
                ncpus, ncpus_used, cpu_eff, requested.kb, max_used.kb, mem_eff);
  return {Verdict::kRow, std::string(row.data(), static_cast<std::size_t>(n))};
}

std::string Escaped(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal "\x0a" in the input cannot be confused with an
    // escaped line feed.
    if (u >= 0x20 && u < 0x7f && u != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace effreport_fuzz
