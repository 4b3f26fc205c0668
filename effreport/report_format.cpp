/*
 * Lays out one table row of the report as text in a buffer the caller provides. ReportRowMaxChars
 * gives the room to have ready; FormatReportRow then writes the fields left to right without
 * checking bounds, each helper returning the position after its own text. That order matters,
 * since a blank fill may spill ahead and later bytes must overwrite it.
 */
#include "report_format.h"

#include <array>
#include <cstring>
#include <vector>

#include "blank_fill.h"

namespace effreport {
namespace {

// Widths and separators of the row, in order.
constexpr std::size_t kJobIdWidth = 20;
constexpr std::size_t kUserWidth = 8;
constexpr std::size_t kStartDateWidth = 10;
constexpr std::size_t kStartTimeWidth = 8;
constexpr int kNcpusWidth = 9;

// One for each FormatFixed call in FormatReportRow; a figure added there must be counted here too.
constexpr std::size_t kFixedFigures = 7;
constexpr std::size_t kSeparatorChars = 2 * 11 + 1 + 1;  // eleven "  ", the "@", the line feed

// Right-aligns `text`: "alice" in a width of 8 gets three blanks first, while a text of 8 or more
// is copied whole.
char* PutPadded(char* out, std::string_view text, std::size_t width) {
  if (text.size() < width) {
    const std::size_t pad = width - text.size();
    FillBlanks(out, pad);
    out += pad;
  }
  // An empty view may hold no pointer at all, which memcpy must not get.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutSeparator(char* out) {
  out[0] = ' ';
  out[1] = ' ';
  return out + 2;
}

char* PutInt(char* out, int value, int width) {
  std::array<char, 16> digits;
  char* const end = digits.data() + digits.size();
  char* p = end;
  // Negative values through unsigned arithmetic, so INT_MIN is fine.
  const bool negative = value < 0;
  unsigned magnitude = negative ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  // Digits come out last first, so they are stored backwards from the end; testing after the
  // division lets 0 give "0".
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  return PutPadded(out, std::string_view(p, static_cast<std::size_t>(end - p)),
                   static_cast<std::size_t>(width));
}

}  // namespace

// Length plus width is never less than the larger of the two, which is what a padded field takes;
// the 16 covers NCPUS, at most 11 characters with its sign.
std::size_t ReportRowMaxChars(const JobRecord& record) {
  return record.job_id.size() + kJobIdWidth + record.user.size() + kUserWidth + record.start_date.size() +
         kStartDateWidth + record.start_time.size() + kStartTimeWidth + 16 + kFixedFigures * kMaxFixedChars +
         kSeparatorChars + 8;  // blank fills may run 7 bytes ahead
}

char* FormatReportRow(char* out, const JobRecord& r) {
  out = PutPadded(out, r.job_id, kJobIdWidth);
  out = PutSeparator(out);
  out = PutPadded(out, r.user, kUserWidth);
  out = PutSeparator(out);
  out = PutPadded(out, r.start_date, kStartDateWidth);
  *out++ = '@';
  out = PutPadded(out, r.start_time, kStartTimeWidth);
  out = PutSeparator(out);
  out = FormatFixed<2>(out, r.job_walltime, 12);
  out = PutSeparator(out);
  out = FormatFixed<2>(out, r.job_cpu_hours, 13);
  out = PutSeparator(out);
  out = PutInt(out, r.ncpus, kNcpusWidth);
  out = PutSeparator(out);
  out = FormatFixed<2>(out, r.ncpus_used, 10);
  out = PutSeparator(out);
  out = FormatFixed<5>(out, r.cpu_eff, 7);
  out = PutSeparator(out);
  out = FormatFixed<2>(out, r.mem_requested_kb, 16);
  out = PutSeparator(out);
  out = FormatFixed<2>(out, r.max_mem_used_kb, 15);
  out = PutSeparator(out);
  out = FormatFixed<5>(out, r.mem_eff, 7);
  *out++ = '\n';
  return out;
}

std::string ReportRowToString(const JobRecord& record) {
  std::vector<char> text(ReportRowMaxChars(record));
  // The buffer is larger than the row, so the returned end decides the string's length.
  char* end = FormatReportRow(text.data(), record);
  return std::string(text.data(), end);
}

}  // namespace effreport
