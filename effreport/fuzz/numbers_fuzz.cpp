// Fuzzes the readers of numbers.h, each against a small reference of its own
// that shares no code with them: strtoll for the whole numbers; strtod, and
// a regular expression of the decimal syntax, for the reals; strstr and
// atof (stdio_reference.h) and a regular expression of the units for the
// sizes; sscanf (stdio_reference.h) and regular expressions of sacct's
// forms for the durations; find and a regular expression for the starts.
//
// The input is the text, any bytes. Every reader reads it (no crash or
// sanitizer report); texts without a NUL byte are compared with the
// references, value for value, wherever a reference reads them (the sscanf
// and atof readings decline where they are undefined or differ by design).

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "job_line.h"
#include "numbers.h"
#include "parsable.h"
#include "stdio_reference.h"

namespace {

using effreport_fuzz::Escaped;

// Aborting makes the fuzzer report the input. As this does not return, code after a check may rely
// on it, as CheckDurations does when it dereferences `lenient`.
[[noreturn]] void Fail(const std::string& text, const char* what, const std::string& got,
                       const std::string& want) {
  std::fprintf(stderr, "text |%s|\n%s\n  got  |%s|\n  want |%s|\n", Escaped(text).c_str(), what,
               Escaped(got).c_str(), Escaped(want).c_str());
  std::abort();
}

// Hexadecimal form shows the double exactly, so two values a last bit apart print differently in a
// report.
std::string Shown(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

std::string Shown(const std::optional<double>& value) { return value ? Shown(*value) : "none"; }

// NaN counts as equal to NaN here, which == would deny; 0.0 and -0.0 also pass as equal.
bool Same(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

bool Same(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || Same(*a, *b));
}

// ---- Whole numbers: strtoll, clamped to int.

effreport::ScannedInt ReferenceInt(const std::string& text) {
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* digits = p + (*p == '+' || *p == '-' ? 1 : 0);
  // Blanks and a sign with no digit after them are no number; CheckInts takes a zero length to
  // mean that.
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return {};
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(p, &end, 10);
  const std::size_t length = static_cast<std::size_t>(end - text.c_str());
  // Beyond its own range strtoll still consumes the whole run of digits and returns its largest or
  // smallest value, which lies outside int too, so these two tests cover both overflows.
  // 2147483648 gives INT_MAX, length 10, saturated.
  if (value > INT_MAX) return {INT_MAX, length, true};
  if (value < INT_MIN) return {INT_MIN, length, true};
  return {static_cast<int>(value), length, false};
}

void CheckInts(const std::string& text) {
  const effreport::ScannedInt got = effreport::ScanInt(text);
  const effreport::ScannedInt want = ReferenceInt(text);
  if (got.value != want.value || got.length != want.length || got.saturated != want.saturated) {
    Fail(text, "ScanInt", std::to_string(got.value) + " " + std::to_string(got.length),
         std::to_string(want.value) + " " + std::to_string(want.length));
  }
  for (const bool negative : {true, false}) {
    // WholeInt must take the entire text: no blank at either end, no clamped value, and a leading
    // minus only when `negative` is true. "+5" passes both ways, "-0" fails when it is false, and
    // "5 " fails because length 1 falls short of size 2.
    const bool whole = !text.empty() && !std::isspace(static_cast<unsigned char>(text[0])) &&
                       (negative || text[0] != '-') && want.length == text.size() && want.length != 0 &&
                       !want.saturated;
    const std::optional<int> got_whole = effreport::WholeInt(text, negative);
    if (got_whole.has_value() != whole || (whole && *got_whole != want.value)) {
      Fail(text, "WholeInt", got_whole ? std::to_string(*got_whole) : "none", whole ? "a whole int" : "none");
    }
  }
}

// ---- Reals: strtod, and for the decimal syntax its longest match first.

const std::regex kDecimal(R"(^[ \t\n\v\f\r]*[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)");

void CheckReals(const std::string& text) {
  char* end = nullptr;
  const double strtod_value = std::strtod(text.c_str(), &end);
  const effreport::ScannedReal got = effreport::ScanReal(text, effreport::RealSyntax::kStrtod);
  const std::size_t strtod_length = static_cast<std::size_t>(end - text.c_str());
  if (got.length != strtod_length || (strtod_length != 0 && !Same(got.value, strtod_value))) {
    Fail(text, "ScanReal kStrtod", Shown(got.value) + " " + std::to_string(got.length),
         Shown(strtod_value) + " " + std::to_string(strtod_length));
  }
  std::smatch match;
  const effreport::ScannedReal decimal = effreport::ScanReal(text, effreport::RealSyntax::kDecimal);
  if (!std::regex_search(text, match, kDecimal)) {
    if (decimal.length != 0) Fail(text, "ScanReal kDecimal", std::to_string(decimal.length), "no number");
    return;
  }
  // Cutting the match out first stops strtod from reading more than the decimal syntax: in "0x10"
  // the match is "0", while strtod on the full text would give 16. The match keeps leading blanks,
  // so its size compares directly with the scanned length.
  const std::string number = match.str();
  const double want = std::strtod(number.c_str(), nullptr);
  if (decimal.length != number.size() || !Same(decimal.value, want)) {
    Fail(text, "ScanReal kDecimal", Shown(decimal.value) + " " + std::to_string(decimal.length),
         Shown(want) + " " + std::to_string(number.size()));
  }
}

// ---- Sizes

const std::regex kParsableReqMem(R"(^([0-9]+(?:\.[0-9]+)?)([KMGTP]?)[nc]?$)");
// Unlike the ReqMem grammar, this has no trailing n or c, so "4Gn" is a size there and none here.
const std::regex kParsableMaxRss(R"(^([0-9]+(?:\.[0-9]+)?)([KMGTP]?)$)");

std::optional<double> ReferenceParsableSize(const std::string& text, const std::regex& grammar) {
  std::smatch match;
  if (!std::regex_match(text, match, grammar)) return std::nullopt;
  // A number without a unit counts bytes and the result is in KB, so "2048" gives 2. With a unit
  // the factor is 1024 to the power of the letter's place in KMGTP: K gives 1, and "4G" gives 4 x
  // 1024^2 = 4194304. The loop runs at most once, as the group holds one letter or nothing.
  double factor = 1.0 / 1024.0;
  for (const char unit : match.str(2))
    factor = std::pow(1024.0, static_cast<double>(std::strchr("KMGTP", unit) - "KMGTP"));
  return std::strtod(match.str(1).c_str(), nullptr) * factor;
}

void CheckSizes(const std::string& text) {
  for (const bool req_mem : {true, false}) {
    const std::optional<double> got =
        effreport::SizeKB(text, req_mem ? effreport::kJobLineReqMem : effreport::kJobLineMaxRss);
    const effreport_fuzz::ReferenceMemory want = effreport_fuzz::ReferenceMemoryKB(text.c_str(), req_mem);
    // Whether a size is found must agree for each text; its value is compared just where the
    // reference marks it comparable.
    if (got.has_value() != want.found || (want.comparable && !Same(*got, want.kb))) {
      Fail(text, req_mem ? "SizeKB, fixed-width ReqMem" : "SizeKB, fixed-width MaxRSS", Shown(got),
           want.found ? Shown(want.kb) : "none");
    }
    const std::optional<double> strict =
        effreport::SizeKB(text, req_mem ? effreport::kParsableReqMem : effreport::kParsableMaxRss);
    const std::optional<double> strict_want =
        ReferenceParsableSize(text, req_mem ? kParsableReqMem : kParsableMaxRss);
    if (!Same(strict, strict_want)) {
      Fail(text, req_mem ? "SizeKB, parsable ReqMem" : "SizeKB, parsable MaxRSS", Shown(strict),
           Shown(strict_want));
    }
  }
}

// ---- Durations

const std::regex kSacctElapsed(R"(^(?:[0-9]{1,9}-)?[0-9]{2}:[0-5][0-9]:[0-5][0-9]$)");
// Minutes, seconds and exactly three decimals, such as "12:34.567". CheckDurations accepts this
// form for TotalCPU alone, so a strict reading of Elapsed must refuse it.
const std::regex kSacctMinutes(R"(^[0-5][0-9]:[0-5][0-9]\.[0-9]{3}$)");

void CheckDurations(const std::string& text) {
  for (const bool total_cpu : {false, true}) {
    const effreport::DurationField field =
        total_cpu ? effreport::DurationField::kTotalCpu : effreport::DurationField::kElapsed;
    const std::optional<double> lenient = effreport::DurationHours(text, field, false);
    // Lenient reading must give hours for whatever text it is handed, even where the reference
    // declines to say how many.
    if (!lenient) Fail(text, "DurationHours refused a text leniently", "none", "hours");
    double want = 0.0;
    const bool read = effreport_fuzz::ReferenceHours(text.c_str(), total_cpu, want);
    if (read && !Same(*lenient, want)) {
      Fail(text, total_cpu ? "DurationHours, lenient TotalCPU" : "DurationHours, lenient Elapsed",
           Shown(*lenient), Shown(want));
    }
    const bool sacct =
        std::regex_match(text, kSacctElapsed) || (total_cpu && std::regex_match(text, kSacctMinutes));
    const std::optional<double> strict = effreport::DurationHours(text, field, true);
    // Strict reading must accept exactly the sacct forms and then agree with the lenient value.
    // "1-02:03:04" is accepted, but "1:02:03" is refused since the hours need two digits.
    if (strict.has_value() != sacct || (strict && !Same(*strict, *lenient))) {
      Fail(text, total_cpu ? "DurationHours, strict TotalCPU" : "DurationHours, strict Elapsed",
           Shown(strict), sacct ? Shown(*lenient) : "none");
    }
  }
}

// ---- Starts

const std::regex kDigitThenT("[0-9]T");

void CheckStart(const std::string& text) {
  std::size_t cut = text.find(' ');
  std::smatch match;
  // A blank anywhere takes precedence over a "T". Otherwise the cut falls on the first "T" that
  // follows a digit. The match starts at the digit, hence the plus one: in "2024-01-02T03:04" it
  // starts at 9 and the cut is 10.
  if (cut == std::string::npos && std::regex_search(text, match, kDigitThenT)) {
    cut = static_cast<std::size_t>(match.position(0)) + 1;
  }
  // Without a joint `cut` is npos, so the date is the whole text and the time is empty. The joint
  // itself belongs to neither part.
  const std::string want_date = text.substr(0, cut);
  const std::string want_time = cut == std::string::npos ? "" : text.substr(cut + 1);
  const effreport::StartParts got = effreport::SplitStart(text);
  if (got.date != want_date || got.time != want_time) {
    Fail(text, "SplitStart", std::string(got.date) + "@" + std::string(got.time),
         want_date + "@" + want_time);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The C references read through c_str() and would stop at a NUL, while the readers get the full
  // length, so the two could rightly differ. Such texts are read without comparing.
  if (text.find('\0') != std::string::npos) {
    // Read all the same, for what the sanitizers see.
    effreport::ScanInt(text);
    effreport::ScanReal(text, effreport::RealSyntax::kStrtod);
    effreport::SizeKB(text, effreport::kJobLineReqMem);
    effreport::SizeKB(text, effreport::kParsableReqMem);
    effreport::DurationHours(text, effreport::DurationField::kTotalCpu, false);
    effreport::SplitStart(text);
    return 0;
  }
  CheckInts(text);
  CheckReals(text);
  CheckSizes(text);
  CheckDurations(text);
  CheckStart(text);
  return 0;
}
