#include "row_format.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace effreport {
namespace {

// The texts' widths.
constexpr std::size_t kJobIdWidth = 20;
constexpr std::size_t kUserWidth = 8;
constexpr std::size_t kStartDateWidth = 10;
constexpr std::size_t kStartTimeWidth = 8;

constexpr std::size_t kFigures = 7;
constexpr std::size_t kNcpusChars = 11;                  // "-2147483648"
constexpr std::size_t kSeparatorChars = 2 * 11 + 1 + 1;  // eleven "  ", the "@", the line feed

// `text` right-aligned in `Width` columns; may overwrite the kFormatSpill
// bytes after its end.
template <std::size_t Width>
char* PutPadded(char* out, std::string_view text) {
  format_detail::FillBlanks(out, Width);
  return format_detail::CopyText(out + (text.size() < Width ? Width - text.size() : 0), text);
}

char* PutSeparator(char* out) {
  out[0] = ' ';
  out[1] = ' ';
  return out + 2;
}

}  // namespace

char* format_detail::FormatFixedSlow(char* out, double value, int width, int decimals) {
  std::array<char, kMaxFixedChars + 1> text;
  const int n = std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, value);
  std::memcpy(out, text.data(), static_cast<std::size_t>(n));
  return out + n;
}

std::size_t ReportRowMaxChars(const JobRecord& record) {
  return record.job_id.size() + kJobIdWidth + record.user.size() + kUserWidth + record.start_date.size() +
         kStartDateWidth + record.start_time.size() + kStartTimeWidth + kNcpusChars +
         kFigures * kMaxFixedChars + kSeparatorChars + kFormatSpill;
}

char* FormatReportRow(char* out, const JobRecord& r) {
  out = PutPadded<kJobIdWidth>(out, r.job_id);
  out = PutSeparator(out);
  out = PutPadded<kUserWidth>(out, r.user);
  out = PutSeparator(out);
  out = PutPadded<kStartDateWidth>(out, r.start_date);
  *out++ = '@';
  out = PutPadded<kStartTimeWidth>(out, r.start_time);
  out = PutSeparator(out);
  out = FormatFixed<12, 2>(out, r.job_walltime);
  out = PutSeparator(out);
  out = FormatFixed<13, 2>(out, r.job_cpu_hours);
  out = PutSeparator(out);
  out = FormatInt<9>(out, r.ncpus);
  out = PutSeparator(out);
  out = FormatFixed<10, 2>(out, r.ncpus_used);
  out = PutSeparator(out);
  out = FormatFixed<7, 5>(out, r.cpu_eff);
  out = PutSeparator(out);
  out = FormatFixed<16, 2>(out, r.mem_requested_kb);
  out = PutSeparator(out);
  if (!r.mem_used_known) [[unlikely]] {
    out = PutPadded<15>(out, "-");
    out = PutSeparator(out);
    out = PutPadded<7>(out, "-");
    *out++ = '\n';
    return out;
  }
  out = FormatFixed<15, 2>(out, r.max_mem_used_kb);
  out = PutSeparator(out);
  out = FormatFixed<7, 5>(out, r.mem_eff);
  *out++ = '\n';
  return out;
}

}  // namespace effreport
