// Reading the data lines of an accounting listing: fields counted and words
// cut from separator masks (separator_masks.h), durations and memory sizes
// read in their usual forms at once and in any other form by the general
// component and suffix readers. CountFields and ParseJobLine are the general
// reading; ReadJobLine, the report's one pass per line, is held to them.
#include "line_parse.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cpu_dispatch.h"
#include "number_scan.h"
#include "separator_masks.h"

namespace effreport {
namespace {

constexpr std::size_t kJobFields = 10;

// std::popcount without a library call where the target lacks the
// instruction (baseline x86-64).
constexpr int PopCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

using JobWords = std::array<std::string_view, kJobFields>;

// Splits `line` into its first kJobFields words; missing words stay empty.
JobWords SplitWords(std::string_view line) {
  JobWords words{};
  std::size_t found = 0;
  std::size_t word_begin = 0;
  bool in_word = false;
  std::uint64_t carry = 1;  // the position before the line is a separator
  ForEachSeparatorChunk<Separators::kWord>(line, [&](std::size_t offset, std::uint64_t sep) {
    const std::uint64_t previous = (sep << 1) | carry;
    carry = sep >> 63;
    // Word starts follow a separator, word ends are separators after a
    // non-separator; they alternate, so one mask holds both.
    std::uint64_t edges = sep ^ previous;
    while (edges != 0) {
      const std::size_t at = offset + static_cast<std::size_t>(std::countr_zero(edges));
      edges &= edges - 1;
      if (!in_word) {
        word_begin = at;
        in_word = true;
      } else {
        // (Both ends lie within the line: no checked substr needed.)
        words[found++] = std::string_view(line.data() + word_begin, at - word_begin);
        in_word = false;
        if (found == kJobFields) return false;
      }
    }
    return true;
  });
  if (in_word && found < kJobFields) words[found] = line.substr(word_begin);
  return words;
}

// Appends offset + the position of each set bit of `mask` at `out`.
std::size_t* PutBitPositions(std::size_t* out, std::size_t offset, std::uint64_t mask) {
  for (; mask != 0; mask &= mask - 1) *out++ = offset + static_cast<std::size_t>(std::countr_zero(mask));
  return out;
}

// A whole decimal integer within the range of int, nothing before or after.
std::optional<int> ParseWholeInt(std::string_view word) {
  if (word.empty() || IsBlank(word[0])) return std::nullopt;
  const ScannedInt scanned = ScanIntPrefix(word);
  if (scanned.length != word.size() || scanned.saturated) return std::nullopt;
  return scanned.value;
}

// Reads `count` integer components and then one real, separated by ":", in
// the manner of sscanf: stops at the first mismatch, leaving the rest as
// they were. The character at `colon_at` (npos: none) reads as ":"; as no
// number runs through a ":", each number is read from the text up to it.
template <std::size_t Count>
void ReadComponents(std::string_view text, std::size_t colon_at, int (&integers)[Count], double& seconds) {
  auto is_colon = [&](std::size_t i) { return i == colon_at || text[i] == ':'; };
  auto number_text = [&](std::size_t i) {
    return text.substr(i, (i <= colon_at ? colon_at : text.size()) - i);
  };
  std::size_t pos = 0;
  for (std::size_t k = 0; k < Count; ++k) {
    if (k > 0) {
      if (pos >= text.size() || !is_colon(pos)) return;
      ++pos;
    }
    const ScannedInt scanned = ScanIntPrefix(number_text(pos));
    if (scanned.length == 0) return;
    integers[k] = scanned.value;
    pos += scanned.length;
  }
  if (pos >= text.size() || !is_colon(pos)) return;
  ++pos;
  const ScannedReal scanned = ScanRealPrefix(number_text(pos));
  if (scanned.length != 0) seconds = scanned.value;
}

double ToHours(int days, int hours, int minutes, double seconds) {
  return ((24.0 * days + hours) + minutes / 60.0) + seconds / 3600.0;
}

// days:hours:minutes:seconds, the first "-" read as ":" ("1-02:03:04").
double HoursOfDayForm(std::string_view text, std::size_t dash) {
  int parts[3] = {0, 0, 0};
  double seconds = 0.0;
  ReadComponents(text, dash, parts, seconds);
  return ToHours(parts[0], parts[1], parts[2], seconds);
}

double HoursOfClockForm(std::string_view text) {
  int parts[2] = {0, 0};
  double seconds = 0.0;
  ReadComponents(text, std::string_view::npos, parts, seconds);
  return ToHours(0, parts[0], parts[1], seconds);
}

double HoursOfMinutesForm(std::string_view text) {
  int minutes[1] = {0};
  double seconds = 0.0;
  ReadComponents(text, std::string_view::npos, minutes, seconds);
  return ToHours(0, 0, minutes[0], seconds);
}

// The two-digit number at p, or -1 when either character is not a digit.
int TwoDigits(const char* p) {
  return IsDigit(p[0]) && IsDigit(p[1]) ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
}

// The usual forms of durations, recognised whole and read without the
// general component reader: "HH:MM:SS" and "D-HH:MM:SS" (one to nine digits
// of days), and for TotalCPU also "MM:SS.F" (one to nine digits of
// fraction). Each gives exactly the hours the general reader gives; any
// other text is left to it (the functions return false).
bool ReadClockTail(std::string_view text, int& hours, int& minutes, int& seconds) {
  // The last eight characters in one word, the first in the low byte.
  std::uint64_t word;
  std::memcpy(&word, text.data() + text.size() - 8, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr std::uint64_t kDigitBytes = 0xffff00ffff00ffffULL;  // bytes 2 and 5 are the colons
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL & kDigitBytes;
  constexpr std::uint64_t kHighNibbles = 0xf0f0f0f0f0f0f0f0ULL & kDigitBytes;
  const std::uint64_t digits = word & kDigitBytes;
  // A digit byte is 0x30 to 0x39: its high nibble stays 3 when 6 is added.
  if ((word & ~kDigitBytes) != 0x00003a00003a0000ULL || (digits & kHighNibbles) != kZeros ||
      ((digits + (0x0606060606060606ULL & kDigitBytes)) & kHighNibbles) != kZeros) {
    return false;
  }
  // Each pair's value lands in its first byte.
  const std::uint64_t values = digits - kZeros;
  const std::uint64_t pairs = values * 10 + (values >> 8);
  hours = static_cast<int>(pairs & 0xff);
  minutes = static_cast<int>((pairs >> 24) & 0xff);
  seconds = static_cast<int>((pairs >> 48) & 0xff);
  return true;
}

bool ReadUsualDuration(std::string_view text, double& result) {
  const std::size_t n = text.size();
  if (n < 8 || n > 8 + 10) return false;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  if (!ReadClockTail(text, hours, minutes, seconds)) return false;
  int days = 0;
  if (n > 8) {
    // Days: digits up to a "-" just before the clock.
    if (n == 9 || text[n - 9] != '-') return false;
    for (std::size_t i = 0; i < n - 9; ++i) {
      if (!IsDigit(text[i])) return false;
      days = days * 10 + (text[i] - '0');
    }
  }
  result = ToHours(days, hours, minutes, seconds);
  return true;
}

bool ReadUsualMinutesForm(std::string_view text, double& result) {
  const std::size_t n = text.size();
  if (n < 7 || n > 6 + 9 || text[2] != ':' || text[5] != '.') return false;
  const int minutes = TwoDigits(text.data());
  const int seconds = TwoDigits(text.data() + 3);
  if ((minutes | seconds) < 0) return false;
  std::uint64_t digits = static_cast<std::uint64_t>(seconds);
  for (std::size_t i = 6; i < n; ++i) {
    if (!IsDigit(text[i])) return false;
    digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  // As the general reader converts the seconds: all digits over a power of ten.
  result = ToHours(0, 0, minutes, static_cast<double>(digits) / kExactPow10[n - 6]);
  return true;
}

std::size_t Find(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// A memory suffix and what the number before it is multiplied by.
struct MemorySuffix {
  std::string_view text;
  double factor;
};

constexpr MemorySuffix kReqMemSuffixes[] = {{"Mn", 1024.0}, {"Gn", 1024.0 * 1024.0}, {"Mc", 1024.0}};
constexpr MemorySuffix kMaxRssSuffixes[] = {{"K", 1.0}, {"M", 1024.0}, {"G", 1024.0 * 1024.0}};

// The first of `suffixes`, in their order, that occurs in the text cuts it
// there; the number before the cut times the suffix's factor.
template <std::size_t Count>
std::optional<double> MemoryKB(std::string_view text, const MemorySuffix (&suffixes)[Count]) {
  for (const MemorySuffix& suffix : suffixes) {
    const std::size_t cut = text.find(suffix.text);
    if (cut != std::string_view::npos) return ScanDecimalPrefix(text.substr(0, cut)).value * suffix.factor;
  }
  return std::nullopt;
}

std::string FailureMessage(std::string_view field, std::string_view text) {
  std::string message = "Don't know how to parse ";
  message.append(field).append(" |").append(text).append("|");
  return message;
}

}  // namespace

namespace {

// A row's figures in its order, each with the field it comes from.
struct Figure {
  double value;
  std::string_view field;
  std::string_view text;
};

std::array<Figure, 7> Figures(const JobRecord& r, const FigureTexts& texts) {
  return {{{r.job_walltime, "Elapsed", texts.elapsed},
           {r.job_cpu_hours, "TotalCPU", texts.total_cpu},
           {r.ncpus_used, "TotalCPU", texts.total_cpu},
           {r.cpu_eff, "TotalCPU", texts.total_cpu},
           {r.mem_requested_kb, "ReqMem", texts.req_mem},
           {r.max_mem_used_kb, "MaxMem", texts.max_rss},
           {r.mem_eff, "MaxMem", texts.max_rss}}};
}

}  // namespace

bool FiguresAreFiniteSlowPath(const JobRecord& record) {
  for (const Figure& f : Figures(record, {})) {
    if (!std::isfinite(f.value)) return false;
  }
  return true;
}

std::string NonFiniteFigureMessage(const JobRecord& record, const FigureTexts& texts) {
  for (const Figure& f : Figures(record, texts)) {
    if (!std::isfinite(f.value)) return FailureMessage(f.field, f.text);
  }
  return {};
}

int CountFields(std::string_view line) {
  int count = 0;
  std::uint64_t carry = 1;  // the position before the line is a separator
  ForEachSeparatorChunk<Separators::kField>(line, [&](std::size_t, std::uint64_t sep) {
    count += PopCount(~sep & ((sep << 1) | carry));
    carry = sep >> 63;
    return true;
  });
  return count;
}

double ParseElapsedHours(std::string_view text) {
  double hours = 0.0;
  if (ReadUsualDuration(text, hours)) return hours;
  const std::size_t dash = Find(text, '-');
  if (dash != std::string_view::npos) return HoursOfDayForm(text, dash);
  return HoursOfClockForm(text);
}

double ParseTotalCpuHours(std::string_view text) {
  double hours = 0.0;
  if (ReadUsualDuration(text, hours) || ReadUsualMinutesForm(text, hours)) return hours;
  const std::size_t dash = Find(text, '-');
  if (dash != std::string_view::npos) return HoursOfDayForm(text, dash);
  if (Find(text, '.') != std::string_view::npos) return HoursOfMinutesForm(text);
  return HoursOfClockForm(text);
}

// The usual memory texts are a plain number and a suffix, nothing else:
// then the suffix is the only one in the text and the number is all that
// stands before it, so they are read at once without the suffix search.

std::optional<double> ParseReqMemKB(std::string_view text) {
  ScannedReal number;
  if (ScanPlainDecimal(text, number) && number.length + 2 == text.size()) {
    const std::string_view suffix(text.data() + number.length, 2);
    if (suffix == "Mn" || suffix == "Mc") return number.value * 1024.0;
    if (suffix == "Gn") return number.value * (1024.0 * 1024.0);
  }
  return MemoryKB(text, kReqMemSuffixes);
}

std::optional<double> ParseMaxRssKB(std::string_view text) {
  ScannedReal number;
  if (ScanPlainDecimal(text, number) && number.length + 1 == text.size()) {
    switch (text.back()) {
      case 'K':
        return number.value * 1.0;
      case 'M':
        return number.value * 1024.0;
      case 'G':
        return number.value * (1024.0 * 1024.0);
      default:
        break;
    }
  }
  return MemoryKB(text, kMaxRssSuffixes);
}

namespace {

JobLineResult ParseJobWords(const JobWords& words) {
  JobLineResult result;
  const std::string_view elapsed = words[5];
  const std::string_view req_mem = words[6];
  const std::string_view max_rss = words[8];
  const std::string_view total_cpu = words[9];

  const std::optional<int> ncpus = ParseWholeInt(words[2]);
  if (!ncpus) {
    result.failure = FailureMessage("NCPUS", words[2]);
    return result;
  }

  JobRecord& r = result.record;
  r.job_id = words[0];
  r.user = words[1];
  r.ncpus = *ncpus;
  r.start_date = words[3];
  r.start_time = words[4];

  r.job_walltime = ParseElapsedHours(elapsed);
  r.job_cpu_hours = ParseTotalCpuHours(total_cpu);
  r.ncpus_used = r.job_walltime > 0 ? r.job_cpu_hours / r.job_walltime : 0.0;
  r.cpu_eff = r.ncpus > 0 ? r.ncpus_used / r.ncpus : 0.0;

  const std::optional<double> requested = ParseReqMemKB(req_mem);
  if (!requested) {
    result.failure = FailureMessage("ReqMem", req_mem);
    return result;
  }
  r.mem_requested_kb = *requested;
  const std::optional<double> max_used = ParseMaxRssKB(max_rss);
  if (!max_used) {
    result.failure = FailureMessage("MaxMem", max_rss);
    return result;
  }
  r.max_mem_used_kb = *max_used;
  r.mem_eff = r.mem_requested_kb > 0 ? r.max_mem_used_kb / r.mem_requested_kb : 0.0;
  result.ok = FiguresAreFinite(r);
  if (!result.ok) result.failure = NonFiniteFigureMessage(r, {elapsed, total_cpu, req_mem, max_rss});
  return result;
}

}  // namespace

JobLineResult ParseJobLine(std::string_view line) { return ParseJobWords(SplitWords(line)); }

EFFREPORT_HOT bool ReadJobLine(std::string_view line, JobLineResult& result) {
  // One pass over the bytes for the usual line: the word starts and ends of
  // each chunk kept, the words counted, and when there are ten, cut where
  // the kept masks say. Without vertical tab and form feed, words are
  // fields. Long lines, and lines where words and fields differ, go the
  // general way.
  constexpr std::size_t kKeptChunks = 16;
  if (line.size() <= 64 * kKeptChunks) {
    std::array<std::uint64_t, kKeptChunks> starts;
    std::array<std::uint64_t, kKeptChunks> ends;
    std::size_t chunks = 0;
    int count = 0;
    std::uint64_t carry = 1;  // the position before the line is a separator
    const bool page = ForEachSeparatorChunk<Separators::kWord>(line, [&](std::size_t, std::uint64_t sep) {
      const std::uint64_t previous = (sep << 1) | carry;
      carry = sep >> 63;
      starts[chunks] = ~sep & previous;
      ends[chunks] = sep & ~previous;
      count += PopCount(starts[chunks++]);
      return true;
    });
    if (!page) {
      if (count != kJobFields) return false;
      // Ten starts; ten ends, or nine when the last word ends the line.
      std::size_t begin[kJobFields];
      std::size_t end[kJobFields];
      end[kJobFields - 1] = line.size();
      std::size_t* next_begin = begin;
      std::size_t* next_end = end;
      for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        next_begin = PutBitPositions(next_begin, 64 * chunk, starts[chunk]);
        next_end = PutBitPositions(next_end, 64 * chunk, ends[chunk]);
      }
      JobWords words;
      for (std::size_t k = 0; k < kJobFields; ++k) words[k] = {line.data() + begin[k], end[k] - begin[k]};
      result = ParseJobWords(words);
      return true;
    }
  }
  if (CountFields(line) != kJobFields) return false;
  result = ParseJobLine(line);
  return true;
}

}  // namespace effreport
