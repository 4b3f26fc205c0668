#include "line_parse.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <string>

#include "char_classes.h"
#include "number_scan.h"

namespace effreport {
namespace {

constexpr std::size_t kJobFields = 10;

// Splits `line` into its first kJobFields words; missing words stay empty.
std::array<std::string_view, kJobFields> SplitWords(std::string_view line) {
  std::array<std::string_view, kJobFields> words{};
  std::size_t found = 0;
  std::size_t wordBegin = 0;
  bool inWord = false;
  std::uint64_t carry = 1;  // the position before the line is a separator
  for (std::size_t offset = 0; offset < line.size(); offset += 64) {
    const std::uint64_t sep = ClassifyChunk(line, offset).wordSeparators;
    const std::uint64_t previous = (sep << 1) | carry;
    carry = sep >> 63;
    // Word starts follow a separator, word ends are separators after a
    // non-separator; they alternate, so one mask holds both.
    std::uint64_t edges = (~sep & previous) | (sep & ~previous);
    while (edges != 0) {
      const std::size_t at = offset + static_cast<std::size_t>(std::countr_zero(edges));
      edges &= edges - 1;
      if (!inWord) {
        wordBegin = at;
        inWord = true;
      } else {
        words[found++] = line.substr(wordBegin, at - wordBegin);
        inWord = false;
        if (found == kJobFields) return words;
      }
    }
  }
  if (inWord) words[found] = line.substr(wordBegin);
  return words;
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
// they were. The character at `colonAt` (npos: none) reads as ":"; as no
// number runs through a ":", each number is read from the text up to it.
void ReadComponents(std::string_view text, std::size_t colonAt, std::size_t count, int* integers,
                    double& seconds) {
  auto isColon = [&](std::size_t i) { return i == colonAt || text[i] == ':'; };
  auto numberText = [&](std::size_t i) { return text.substr(i, (i <= colonAt ? colonAt : text.size()) - i); };
  std::size_t pos = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) {
      if (pos >= text.size() || !isColon(pos)) return;
      ++pos;
    }
    const ScannedInt scanned = ScanIntPrefix(numberText(pos));
    if (scanned.length == 0) return;
    integers[k] = scanned.value;
    pos += scanned.length;
  }
  if (pos >= text.size() || !isColon(pos)) return;
  ++pos;
  const ScannedReal scanned = ScanRealPrefix(numberText(pos));
  if (scanned.length != 0) seconds = scanned.value;
}

double ToHours(int days, int hours, int minutes, double seconds) {
  return ((24.0 * days + hours) + minutes / 60.0) + seconds / 3600.0;
}

// days:hours:minutes:seconds, the first "-" read as ":" ("1-02:03:04").
double HoursOfDayForm(std::string_view text, std::size_t dash) {
  int parts[3] = {0, 0, 0};
  double seconds = 0.0;
  ReadComponents(text, dash, 3, parts, seconds);
  return ToHours(parts[0], parts[1], parts[2], seconds);
}

double HoursOfClockForm(std::string_view text) {
  int parts[2] = {0, 0};
  double seconds = 0.0;
  ReadComponents(text, std::string_view::npos, 2, parts, seconds);
  return ToHours(0, parts[0], parts[1], seconds);
}

double HoursOfMinutesForm(std::string_view text) {
  int minutes = 0;
  double seconds = 0.0;
  ReadComponents(text, std::string_view::npos, 1, &minutes, seconds);
  return ToHours(0, 0, minutes, seconds);
}

std::size_t Find(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

std::size_t Find(std::string_view text, std::string_view suffix) {
  if (suffix.size() == 1) return Find(text, suffix[0]);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == suffix[0] && text[i + 1] == suffix[1]) return i;
  }
  return std::string_view::npos;
}

struct MemorySuffix {
  std::string_view suffix;
  double factor;
};

std::optional<double> ParseMemory(std::string_view text, const std::array<MemorySuffix, 3>& suffixes) {
  for (const MemorySuffix& s : suffixes) {
    const std::size_t at = Find(text, s.suffix);
    if (at == std::string_view::npos) continue;
    const ScannedReal number = ScanDecimalPrefix(text.substr(0, at));
    return number.value * s.factor;
  }
  return std::nullopt;
}

std::string FailureMessage(std::string_view field, std::string_view text) {
  std::string message = "Don't know how to parse ";
  message.append(field).append(" |").append(text).append("|");
  return message;
}

}  // namespace

int CountFields(std::string_view line) {
  int count = 0;
  std::uint64_t carry = 1;  // the position before the line is a separator
  for (std::size_t offset = 0; offset < line.size(); offset += 64) {
    const std::uint64_t sep = ClassifyChunk(line, offset).fieldSeparators;
    count += std::popcount(~sep & ((sep << 1) | carry));
    carry = sep >> 63;
  }
  return count;
}

double ParseElapsedHours(std::string_view text) {
  const std::size_t dash = Find(text, '-');
  if (dash != std::string_view::npos) return HoursOfDayForm(text, dash);
  return HoursOfClockForm(text);
}

double ParseTotalCpuHours(std::string_view text) {
  const std::size_t dash = Find(text, '-');
  if (dash != std::string_view::npos) return HoursOfDayForm(text, dash);
  if (Find(text, '.') != std::string_view::npos) return HoursOfMinutesForm(text);
  return HoursOfClockForm(text);
}

std::optional<double> ParseReqMemKB(std::string_view text) {
  static constexpr std::array<MemorySuffix, 3> kSuffixes = {
      {{"Mn", 1024.0}, {"Gn", 1024.0 * 1024.0}, {"Mc", 1024.0}}};
  return ParseMemory(text, kSuffixes);
}

std::optional<double> ParseMaxRssKB(std::string_view text) {
  static constexpr std::array<MemorySuffix, 3> kSuffixes = {
      {{"K", 1.0}, {"M", 1024.0}, {"G", 1024.0 * 1024.0}}};
  return ParseMemory(text, kSuffixes);
}

JobLineResult ParseJobLine(std::string_view line) {
  JobLineResult result;
  const std::array<std::string_view, kJobFields> words = SplitWords(line);
  const std::string_view elapsed = words[5];
  const std::string_view reqMem = words[6];
  const std::string_view maxRss = words[8];
  const std::string_view totalCpu = words[9];

  const std::optional<int> ncpus = ParseWholeInt(words[2]);
  if (!ncpus) {
    result.failure = FailureMessage("NCPUS", words[2]);
    return result;
  }

  JobRecord& r = result.record;
  r.jobId = words[0];
  r.user = words[1];
  r.ncpus = *ncpus;
  r.startDate = words[3];
  r.startTime = words[4];

  r.jobWalltime = ParseElapsedHours(elapsed);
  r.jobCpuHours = ParseTotalCpuHours(totalCpu);
  r.ncpusUsed = r.jobWalltime > 0 ? r.jobCpuHours / r.jobWalltime : 0.0;
  r.cpuEff = r.ncpus > 0 ? r.ncpusUsed / r.ncpus : 0.0;

  const std::optional<double> requested = ParseReqMemKB(reqMem);
  if (!requested) {
    result.failure = FailureMessage("ReqMem", reqMem);
    return result;
  }
  r.memRequestedKB = *requested;
  const std::optional<double> maxUsed = ParseMaxRssKB(maxRss);
  if (!maxUsed) {
    result.failure = FailureMessage("MaxMem", maxRss);
    return result;
  }
  r.maxMemUsedKB = *maxUsed;
  r.memEff = r.memRequestedKB > 0 ? r.maxMemUsedKB / r.memRequestedKB : 0.0;
  result.ok = true;
  return result;
}

}  // namespace effreport
