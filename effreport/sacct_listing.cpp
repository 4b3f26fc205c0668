/*
 * Turns the lines of a "|"-separated job listing into report records. ReadParsableTitles makes a
 * map from field position to column, and ParseParsableLine splits, checks and converts a line by
 * that map. CurrentJob carries state between lines: a JobID without a "." replaces it, and a step
 * line after it may borrow its user and requested memory. Lines must therefore be parsed in
 * listing order with the same CurrentJob. When the titles are refused, ParsableTitlesProblem reads
 * them again to say why.
 */
#include "sacct_listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "line_parse.h"
#include "number_scan.h"

namespace effreport {
namespace {

// The order must match the values of Column: ReadTitles stores an index into this array as the
// column, and Get looks values up by the enumerator.
constexpr std::array<std::string_view, kColumnCount> kTitles = {"JobID",   "User",   "NCPUS",  "Start",
                                                                "Elapsed", "ReqMem", "MaxRSS", "TotalCPU"};

using Values = std::array<std::string_view, kColumnCount>;

std::string_view Get(const Values& values, Column column) { return values[static_cast<std::size_t>(column)]; }

// Splits `line` at every "|", keeping the fields of the columns read.
// Returns the number of fields.
std::size_t SplitFields(const ParsableColumns& columns, std::string_view line, Values& values) {
  const char* const p = line.data();
  const std::size_t n = line.size();
  std::size_t count = 0;
  std::size_t begin = 0;
  // Ends the field that runs up to `at`. Fields beyond the titled ones are not stored but still
  // counted, so that the caller can report the line's real number; the bound also keeps
  // column_of_field from being read past its end.
  auto end_field = [&](std::size_t at) {
    if (count < columns.fields) {
      const std::int8_t column = columns.column_of_field[count];
      if (column >= 0) values[static_cast<std::size_t>(column)] = std::string_view(p + begin, at - begin);
    }
    ++count;
    begin = at + 1;
  };
  std::size_t offset = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a line has few "|" among many characters.
  const __m128i bar = _mm_set1_epi8('|');
  for (; offset + 16 <= n; offset += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
    auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, bar)));
    // Bits are taken from the lowest up, which is left to right in the line; end_field relies on
    // that order, as each field begins where the last one ended.
    for (; mask != 0; mask &= mask - 1) end_field(offset + static_cast<std::size_t>(std::countr_zero(mask)));
  }
#endif
  // The last 15 characters at most, or the whole line without SSE2.
  for (; offset < n; ++offset) {
    if (p[offset] == '|') end_field(offset);
  }
  // The last field has no bar after it. "a|b|" thus has three fields, the third empty.
  end_field(n);
  return count;
}

bool IsDigitPair(const char* p) { return IsDigit(p[0]) && IsDigit(p[1]); }

// Minutes or seconds: two digits, below 60.
bool IsSexagesimalPair(const char* p) { return p[0] >= '0' && p[0] <= '5' && IsDigit(p[1]); }

// A duration as sacct prints it: D-HH:MM:SS (one to nine digits of days) or
// HH:MM:SS, and with `minutes_form` also MM:SS.mmm; minutes and seconds
// below 60.
bool IsDuration(std::string_view text, bool minutes_form) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  if (n == 9 && minutes_form) {
    return IsSexagesimalPair(p) && p[2] == ':' && IsSexagesimalPair(p + 3) && p[5] == '.' && IsDigit(p[6]) &&
           IsDigitPair(p + 7);
  }
  // Nine characters fit neither clock form, since the shortest with days, "1-02:03:04", has ten.
  // The longest has nine digits of days, the "-" and eight for the clock: 18.
  if (n < 8 || n == 9 || n > 8 + 1 + 9) return false;
  // The clock is the last eight characters whatever the days. Its hours are only checked to be
  // digits, so 00 to 99 pass.
  const char* const clock = p + n - 8;
  if (!IsDigitPair(clock) || clock[2] != ':' || !IsSexagesimalPair(clock + 3) || clock[5] != ':' ||
      !IsSexagesimalPair(clock + 6)) {
    return false;
  }
  if (n == 8) return true;
  // Looking before the clock is valid only because the eight-character form has returned already.
  if (clock[-1] != '-') return false;
  for (const char* day = p; day < clock - 1; ++day) {
    if (!IsDigit(*day)) return false;
  }
  return true;
}

// A number (digits with an optional fraction), an optional unit and, for
// ReqMem, an optional "n" or "c"; in kilobytes.
std::optional<double> MemoryKB(std::string_view text, bool req_mem) {
  ScannedReal number;
  if (!ScanPlainDecimal(text, number)) {
    // Long numbers: checked here, converted as strtod would.
    std::size_t i = 0;
    while (i < text.size() && IsDigit(text[i])) ++i;
    // No digit in front, as in an empty field or after a sign: refused.
    if (i == 0) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && IsDigit(text[i])) ++i;
    }
    number = ScanDecimalPrefix(text.substr(0, i));
  }
  std::size_t i = number.length;
  if (text[i - 1] == '.') return std::nullopt;  // "5.M"
  // A number without a unit counts as bytes, so "2048" gives 2 kilobytes. "4000Mn" gives 4000 *
  // 1024 = 4096000.
  double factor = 1.0 / 1024.0;                 // bytes
  if (i < text.size()) {
    switch (text[i]) {
      case 'K':
        factor = 1.0;
        break;
      case 'M':
        factor = 1024.0;
        break;
      case 'G':
        factor = 1024.0 * 1024.0;
        break;
      case 'T':
        factor = 1024.0 * 1024.0 * 1024.0;
        break;
      case 'P':
        factor = 1024.0 * 1024.0 * 1024.0 * 1024.0;
        break;
      default:
        // Cancels the step over the unit below, so that the character is looked at again as a
        // possible "n" or "c". The index can't wrap, as a digit comes before it.
        --i;  // no unit
        break;
    }
    ++i;
  }
  if (req_mem && i < text.size() && (text[i] == 'n' || text[i] == 'c')) ++i;
  // Whatever is left over makes the field invalid: "4Gx" is refused, as is "4Gn" for MaxRSS.
  if (i != text.size()) return std::nullopt;
  return number.value * factor;
}

// Returns where the date ends; the character there is dropped by SplitStart. The first blank wins
// over any "T", and a "T" counts only after a digit, so that one inside a word does not cut it.
// npos means there is nothing to cut.
std::size_t StartCut(std::string_view start) {
  // The usual forms at a glance: a date of digits and "-", then "T" or a
  // blank at 10.
  constexpr std::size_t kDate = 10;
  // Must agree with the slower search below: with a "T" at 10 a later blank would win there, so
  // the shortcut is taken only when there is none.
  if (start.size() > kDate && (start[kDate] == ' ' || start[kDate] == 'T') && IsDigit(start[kDate - 1]) &&
      std::all_of(start.begin(), start.begin() + kDate, [](char c) { return IsDigit(c) || c == '-'; }) &&
      (start[kDate] == ' ' || start.find(' ', kDate) == std::string_view::npos)) {
    return kDate;
  }
  const std::size_t blank = start.find(' ');
  if (blank != std::string_view::npos) return blank;
  for (std::size_t t = start.find('T'); t != std::string_view::npos; t = start.find('T', t + 1)) {
    if (t > 0 && IsDigit(start[t - 1])) return t;
  }
  return std::string_view::npos;
}

// "2026-12-16T19:37:02" and "2026-12-16 19:37:02" as date and time of day.
void SplitStart(std::string_view start, JobRecord& record) {
  const std::size_t cut = StartCut(start);
  // A start with no time of day, such as "Unknown", goes whole into the date column.
  if (cut == std::string_view::npos) {
    record.start_date = start;
    record.start_time = {};
    return;
  }
  record.start_date = start.substr(0, cut);
  record.start_time = start.substr(cut + 1);
}

ParsableLineResult Failure(std::string message) {
  ParsableLineResult result;
  result.kind = ParsableLineResult::Kind::kFailure;
  result.failure = std::move(message);
  return result;
}

ParsableLineResult CannotParse(std::string_view field, std::string_view text) {
  std::string message = "Don't know how to parse ";
  message.append(field).append(" |").append(text).append("|");
  return Failure(std::move(message));
}

}  // namespace

namespace {

// What a title line names: its columns, which of the columns read it names,
// and the first title that may not be empty but is (npos: none).
struct TitlesRead {
  ParsableColumns columns;
  std::array<bool, kColumnCount> found{};
  // Counted from 0.
  std::size_t empty_title = std::string_view::npos;
};

TitlesRead ReadTitles(std::string_view titles) {
  TitlesRead read;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t bar = titles.find('|', begin);
    const std::string_view title = titles.substr(begin, bar == std::string_view::npos ? bar : bar - begin);
    std::int8_t column = -1;
    // An empty title is accepted only at the end, after a closing "|". It still counts as a field,
    // so data lines must then close with "|" too. A wholly empty title line is caught by the test
    // for no fields so far.
    if (title.empty() && (bar != std::string_view::npos || read.columns.fields == 0) &&
        read.empty_title == std::string_view::npos) {
      read.empty_title = read.columns.fields;
    }
    for (std::size_t k = 0; k < kColumnCount; ++k) {
      // Only the first of two equal titles is taken; the repeat keeps -1 and its values are
      // ignored.
      if (title == kTitles[k] && !read.found[k]) {
        read.found[k] = true;
        column = static_cast<std::int8_t>(k);
        break;
      }
    }
    // One entry per field, -1 for those not read, so that SplitFields can index by position.
    read.columns.column_of_field.push_back(column);
    ++read.columns.fields;
    if (bar == std::string_view::npos) break;
    begin = bar + 1;
  }
  return read;
}

// Equal but for the case of letters and blanks around `text`.
bool EqualsLoosely(std::string_view text, std::string_view title) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text.size() == title.size() &&
         std::equal(text.begin(), text.end(), title.begin(), [](char a, char b) {
           // std::tolower is undefined for negative values other than EOF, which a plain char may
           // hold for bytes above 127.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

// Titles may come in any order and among others that are not read, but all of kTitles must be
// there.
std::optional<ParsableColumns> ReadParsableTitles(std::string_view titles) {
  TitlesRead read = ReadTitles(titles);
  if (read.empty_title != std::string_view::npos) return std::nullopt;
  for (const bool f : read.found) {
    if (!f) return std::nullopt;
  }
  // A plain return would copy the member, as only a whole local object is moved implicitly.
  return std::move(read.columns);
}

std::string ParsableTitlesProblem(std::string_view titles) {
  const TitlesRead read = ReadTitles(titles);
  std::string message =
      "A parsable listing's first line names its columns, separated by \"|\"; it must name JobID, User, "
      "NCPUS, "
      "Start, Elapsed, ReqMem, MaxRSS and TotalCPU, spelled exactly so (case and blanks count).\n";
  std::string missing;
  for (std::size_t k = 0; k < kColumnCount; ++k) {
    if (read.found[k]) continue;
    if (!missing.empty()) missing.append(", ");
    missing.append(kTitles[k]);
    // A title that differs only in case or surrounding blanks is shown.
    for (std::size_t begin = 0; begin <= titles.size();) {
      // Without a further bar the title ends at the end of the line; begin then becomes size + 1
      // and stops the loop.
      const std::size_t bar = std::min(titles.find('|', begin), titles.size());
      const std::string_view title = titles.substr(begin, bar - begin);
      if (title != kTitles[k] && EqualsLoosely(title, kTitles[k])) {
        missing.append(" (the line has |").append(title).append("|)");
        break;
      }
      begin = bar + 1;
    }
  }
  if (!missing.empty()) message.append("Titles not found: ").append(missing).append("\n");
  if (read.empty_title != std::string_view::npos) {
    message.append("Column ").append(std::to_string(read.empty_title + 1)).append(" has no title.\n");
  }
  return message;
}

ParsableLineResult ParseParsableLine(const ParsableColumns& columns, CurrentJob& job, std::string_view line) {
  Values values{};
  const std::size_t fields = SplitFields(columns, line, values);
  // Bars can't be escaped, so a "|" inside a value also ends up here rather than shifting the
  // later columns.
  if (fields != columns.fields) {
    std::string message = "Don't know how to parse line |";
    message.append(line)
        .append("| (")
        .append(std::to_string(fields))
        .append(" fields, the titles name ")
        .append(std::to_string(columns.fields))
        .append(")");
    return Failure(std::move(message));
  }

  const std::string_view job_id = Get(values, Column::kJobId);
  if (job_id.empty()) return CannotParse("JobID", job_id);
  const std::size_t dot = job_id.find('.');
  std::string_view user = Get(values, Column::kUser);
  std::string_view req_mem = Get(values, Column::kReqMem);
  // This must come before the return for an empty MaxRSS: a job line often gives no row itself,
  // yet its steps need its values. They are kept apart from the line, whose buffer is reused for
  // later input.
  if (dot == std::string_view::npos) {
    job.known = true;
    job.job_id.assign(job_id);
    job.user.assign(user);
    job.req_mem.assign(req_mem);
  }

  const std::string_view max_rss = Get(values, Column::kMaxRss);
  if (max_rss.empty()) return {};

  // A step with both values of its own needs no job line. Otherwise the job last seen must be its
  // own: "123.batch" borrows only from "123", so another job's user can't slip into the row.
  if (user.empty() || req_mem.empty()) {
    if (dot != std::string_view::npos && (!job.known || job.job_id != job_id.substr(0, dot))) {
      return Failure("No job line for step |" + std::string(job_id) + "|");
    }
    if (user.empty()) user = job.user;
    if (req_mem.empty()) req_mem = job.req_mem;
    // Still empty when the job line names no user, or when this is that job line, which has just
    // borrowed from itself.
    if (user.empty()) return CannotParse("User", user);
  }

  ParsableLineResult result;
  JobRecord& r = result.record;
  const std::string_view ncpus = Get(values, Column::kNcpus);
  const ScannedInt scanned = ScanIntPrefix(ncpus);
  // The scan stops at the first character that doesn't fit, so its length shows trailing text:
  // "4x" is refused. The test for empty must come first, since the next ones read ncpus[0].
  if (ncpus.empty() || IsBlank(ncpus[0]) || ncpus[0] == '-' || scanned.length != ncpus.size() ||
      scanned.saturated) {
    return CannotParse("NCPUS", ncpus);
  }
  const std::string_view elapsed = Get(values, Column::kElapsed);
  // The forms are checked before ParseElapsedHours and ParseTotalCpuHours convert them below; only
  // TotalCPU may have the form with milliseconds.
  if (!IsDuration(elapsed, false)) return CannotParse("Elapsed", elapsed);
  const std::string_view total_cpu = Get(values, Column::kTotalCpu);
  if (!IsDuration(total_cpu, true)) return CannotParse("TotalCPU", total_cpu);

  r.job_id = job_id;
  r.user = user;
  r.ncpus = scanned.value;
  SplitStart(Get(values, Column::kStart), r);
  r.job_walltime = ParseElapsedHours(elapsed);
  r.job_cpu_hours = ParseTotalCpuHours(total_cpu);
  // Zero divisors give 0 instead of infinity or NaN. With 02:00:00 elapsed, 06:00:00 of CPU time
  // and 4 CPUs, 6 / 2 = 3 are used and the efficiency is 3 / 4 = 0.75.
  r.ncpus_used = r.job_walltime > 0 ? r.job_cpu_hours / r.job_walltime : 0.0;
  r.cpu_eff = r.ncpus > 0 ? r.ncpus_used / r.ncpus : 0.0;

  const std::optional<double> requested = MemoryKB(req_mem, true);
  if (!requested) return CannotParse("ReqMem", req_mem);
  r.mem_requested_kb = *requested;
  const std::optional<double> max_used = MemoryKB(max_rss, false);
  if (!max_used) return CannotParse("MaxMem", max_rss);
  r.max_mem_used_kb = *max_used;
  r.mem_eff = r.mem_requested_kb > 0 ? r.max_mem_used_kb / r.mem_requested_kb : 0.0;
  result.kind = ParsableLineResult::Kind::kRow;
  // MemoryKB sets no limit on the number of digits, so a figure may overflow a double; the line
  // then fails, with its source texts in the message, instead of giving a row.
  if (!FiguresAreFinite(r)) {
    result.kind = ParsableLineResult::Kind::kFailure;
    result.failure = NonFiniteFigureMessage(r, {elapsed, total_cpu, req_mem, max_rss});
  }
  return result;
}

// `nul` is the position of the line's first NUL byte, or npos when the fault is the absent line
// feed.
std::string DamagedLineMessage(std::string_view line, std::size_t nul) {
  std::string message = "Don't know how to parse line |";
  if (nul == std::string_view::npos) {
    message.append(line).append("| (the listing ends in it, without a line feed)");
    return message;
  }
  for (const char c : line) {
    if (c == '\0') {
      // Made visible, since a raw NUL would not show in the message. All of them are replaced, but
      // only the first one's position is given, counted from 1.
      message.append("^@");
    } else {
      message += c;
    }
  }
  message.append("| (a NUL byte at character ").append(std::to_string(nul + 1)).append(")");
  return message;
}

}  // namespace effreport
