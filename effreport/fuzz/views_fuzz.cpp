// Fuzzes the report's views: rows per job (--jobs), summaries (--summary)
// and the CSV, TSV and JSON Lines writers, which the other fuzzers do not
// reach.
//
// The first input byte chooses the run: bits 0-1 the format (table, csv,
// tsv, json), bit 2 --jobs, bit 3 --summary, bits 4-5 the title line put
// before the rest of the input (the fixed-width titles; sacct --parsable2
// with the columns every listing has; the recommended command's columns,
// State, AllocTRES, TRESUsageInTot, TRESUsageInMax and JobName last among
// them; the same in another order), bit 6 --sort=gpu_util (a figure of
// the rows and of the summaries), bit 7 --top=2. The report runs once read whole, with an output file,
// and once dribbled in through short reads, without one; both must give
// the same status and standard output, and the file what standard output
// got. Then, up to a failure's message (the text after the last line
// feed, or the line of a listing of job lines alone), whatever the input:
// - every JSON line is one valid JSON object, in UTF-8 (so no figure is
//   inf or nan: JSON has no such number);
// - every CSV or TSV record (RFC 4180 quoting) has as many fields as the
//   header record, each field of a figure is empty or a finite number, and
//   no text field begins as a spreadsheet formula;
// - in the table, every row's and summary's figures are finite or "-".

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "in_memory_run.h"
#include "job_line.h"
#include "parsable.h"
#include "report.h"
#include "row_format.h"
#include "stdio_reference.h"

namespace {

using effreport_fuzz::Escaped;

constexpr std::string_view kParsableTitles[] = {
    "JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU\n",
    "JobID|User|NCPUS|Start|Elapsed|Timelimit|State|ReqMem|AllocTRES|MaxRSS|TotalCPU|TRESUsageInTot|"
    "TRESUsageInMax|JobName\n",
    "State|JobName|AllocTRES|TRESUsageInTot|TRESUsageInMax|Timelimit|TotalCPU|MaxRSS|ReqMem|Elapsed|Start|"
    "NCPUS|"
    "User|JobID|\n",
};

using effreport_fuzz::Outcome;

[[noreturn]] void Fail(const char* what, std::string_view listing, std::string_view output,
                       std::string_view detail) {
  std::fprintf(stderr, "%s\ninput  |%s|\noutput |%s|\ndetail |%s|\n", what,
               Escaped(std::string(listing)).c_str(), Escaped(std::string(output)).c_str(),
               Escaped(std::string(detail)).c_str());
  std::abort();
}

// ---- JSON: a strict reader of one value, RFC 8259.

struct JsonReader {
  std::string_view text;
  std::size_t at = 0;

  void Blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  bool Literal(std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  bool Digits() {
    const std::size_t begin = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > begin;
  }
  bool Number() {
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') {
      ++at;
    } else if (!Digits()) {
      return false;
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!Digits()) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (!Digits()) return false;
    }
    return true;
  }
  // One UTF-8 sequence at `at`, no overlong form, surrogate or value past
  // U+10FFFF.
  bool Utf8() {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char c = byte(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (c < 0x80) {
      ++at;
      return true;
    }
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      value = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      value = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      value = c & 0x07;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(k) & 0xc0) != 0x80) return false;
      value = (value << 6) | (byte(k) & 0x3f);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10ffff)) ||
        (value >= 0xd800 && value <= 0xdfff))
      return false;
    at += length;
    return true;
  }
  bool String() {
    if (at >= text.size() || text[at] != '"') return false;
    ++at;
    while (at < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at >= text.size()) return false;
        const char e = text[at++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++at) {
            if (at >= text.size() || std::strchr("0123456789abcdefABCDEF", text[at]) == nullptr ||
                text[at] == '\0')
              return false;
          }
        } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
          return false;
        }
        continue;
      }
      if (!Utf8()) return false;
    }
    return false;
  }
  bool Value(int depth) {
    if (depth > 16) return false;
    Blanks();
    if (at >= text.size()) return false;
    const char c = text[at];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at;
      Blanks();
      if (at < text.size() && text[at] == close) {
        ++at;
        return true;
      }
      for (;;) {
        if (c == '{') {
          Blanks();
          if (!String()) return false;
          Blanks();
          if (at >= text.size() || text[at++] != ':') return false;
        }
        if (!Value(depth + 1)) return false;
        Blanks();
        if (at >= text.size()) return false;
        if (text[at] == close) {
          ++at;
          return true;
        }
        if (text[at++] != ',') return false;
      }
    }
    if (c == '"') return String();
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Number();
  }
};

bool IsJsonObjectLine(std::string_view line) {
  JsonReader reader{line};
  reader.Blanks();
  if (reader.at >= line.size() || line[reader.at] != '{') return false;
  if (!reader.Value(0)) return false;
  reader.Blanks();
  return reader.at == line.size();
}

// ---- CSV and TSV

// The records of `text` (each ending in a line feed outside quotes), each
// a list of fields unquoted; false when a quote is out of place.
bool SplitRecords(std::string_view text, char separator, std::vector<std::vector<std::string>>& records) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  bool field_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
        // After the closing quote, only a separator or the line feed.
        if (i + 1 < text.size() && text[i + 1] != separator && text[i + 1] != '\n') return false;
      }
      continue;
    }
    if (c == '"') {
      if (!field_start) return false;
      quoted = true;
      field_start = false;
    } else if (c == separator) {
      fields.emplace_back();
      field_start = true;
    } else if (c == '\n') {
      records.push_back(std::move(fields));
      fields.assign(1, std::string());
      field_start = true;
    } else {
      fields.back() += c;
      field_start = false;
    }
  }
  return !quoted && fields.size() == 1 && fields[0].empty();
}

bool IsTextTitle(std::string_view title) {
  constexpr std::string_view kTexts[] = {"RECORD", "SLURM_JOBID", "USERNAME",       "START_DATE_AND_TIME",
                                         "STATE",  "JOB_NAME",    "SUGGESTED_TIME", "KEY"};
  for (const std::string_view text : kTexts) {
    if (title == text) return true;
  }
  return false;
}

// A figure as the report writes it: a finite number read whole by strtod.
bool IsFiniteNumber(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (std::strchr("0123456789.eE+-", c) == nullptr || c == '\0') return false;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

void CheckSeparated(std::string_view listing, std::string_view report, char separator) {
  std::vector<std::vector<std::string>> records;
  if (!SplitRecords(report, separator, records)) Fail("CSV/TSV quoting", listing, report, "");
  if (records.empty()) Fail("no header record", listing, report, "");
  const std::vector<std::string>& header = records[0];
  if (header.empty() || header[0] != "RECORD") Fail("header", listing, report, "");
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& record = records[r];
    if (record.size() != header.size())
      Fail("a record's field count differs from the header's", listing, report, std::to_string(r));
    for (std::size_t f = 0; f < record.size(); ++f) {
      const std::string& field = record[f];
      if (IsTextTitle(header[f])) {
        if (!field.empty() && std::strchr("=+-@\t\r", field[0]) != nullptr)
          Fail("a text field begins as a formula", listing, report, field);
      } else if (!field.empty() && !IsFiniteNumber(field)) {
        Fail("a figure is not a finite number", listing, report, header[f] + "=" + field);
      }
    }
  }
}

// The table: the last seven words of every row and summary line are
// figures, finite or "-".
void CheckTable(std::string_view listing, std::string_view report) {
  std::size_t begin = 0;
  while (begin < report.size()) {
    const std::size_t end = report.find('\n', begin);
    const std::string_view line = report.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty() || line == effreport::kReportTitle || line.starts_with("SUMMARY ")) continue;
    std::vector<std::string> words;
    std::size_t at = line.size();
    while (words.size() < 7 && at > 0) {
      std::size_t word_end = at;
      while (word_end > 0 && line[word_end - 1] == ' ') --word_end;
      std::size_t word_begin = word_end;
      while (word_begin > 0 && line[word_begin - 1] != ' ') --word_begin;
      if (word_begin == word_end) break;
      words.emplace_back(line.substr(word_begin, word_end - word_begin));
      at = word_begin;
    }
    for (const std::string& word : words) {
      if (word != "-" && !IsFiniteNumber(word)) Fail("a table figure is not finite", listing, report, word);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  effreport::ReportOptions options;
  constexpr effreport::Format kFormats[] = {effreport::Format::kTable, effreport::Format::kCsv,
                                            effreport::Format::kTsv, effreport::Format::kJson};
  options.format = kFormats[choice & 3];
  options.jobs = (choice & 4) != 0;
  options.summary = (choice & 8) != 0;
  const std::size_t titles = (choice >> 4) & 3;
  if ((choice & 64) != 0) options.sort = "gpu_util";
  if ((choice & 128) != 0) options.top = 2;
  std::string listing =
      titles == 0 ? std::string(effreport::kColumnTitles) + "\n" : std::string(kParsableTitles[titles - 1]);
  listing.append(reinterpret_cast<const char*>(data + 1), size - 1);

  const Outcome whole = effreport_fuzz::RunInMemory(listing, options, false, true);
  const Outcome dribbled = effreport_fuzz::RunInMemory(listing, options, true, false);
  if (whole.status != dribbled.status || whole.to_stdout != dribbled.to_stdout)
    Fail("whole and dribbled runs differ", listing, whole.to_stdout, dribbled.to_stdout);
  if (whole.to_file != whole.to_stdout) Fail("the file differs", listing, whole.to_file, whole.to_stdout);

  // Up to a failure's message, which follows the last line feed (or, for
  // the one that ends with its own, the line feed before it).
  std::string_view report = whole.to_stdout;
  if (whole.status != effreport::kExitSuccess) {
    if (report.ends_with(effreport::kJobLinesOnly)) report.remove_suffix(effreport::kJobLinesOnly.size());
    const std::size_t last = report.rfind('\n');
    report = report.substr(0, last == std::string_view::npos ? 0 : last + 1);
  }
  switch (options.format) {
    case effreport::Format::kJson: {
      std::size_t begin = 0;
      while (begin < report.size()) {
        const std::size_t end = report.find('\n', begin);
        if (!IsJsonObjectLine(report.substr(begin, end - begin)))
          Fail("a JSON line does not parse", listing, report, report.substr(begin, end - begin));
        begin = end + 1;
      }
      break;
    }
    case effreport::Format::kCsv:
    case effreport::Format::kTsv:
      CheckSeparated(listing, report, options.format == effreport::Format::kCsv ? ',' : '\t');
      break;
    case effreport::Format::kTable:
      CheckTable(listing, report);
      break;
  }
  return 0;
}
