#include "parsable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "job_line.h"
#include "report.h"
#include "row_text.h"
#include "run_report_on_text.h"

namespace effreport {
namespace {

using namespace std::string_literals;

// The record the fixed-width listing gives for a job line of ten words; its
// texts view the line.
JobRecord DocumentedRecord(const std::string& job_line) {
  JobRecord record;
  std::string err;
  EXPECT_EQ(ReadJobPiece(job_line, true, &record, &err).result, LineResult::kRow) << job_line << ": " << err;
  return record;
}

std::string DocumentedRow(const std::string& job_line) { return RowText(DocumentedRecord(job_line)); }

const std::string kTitle = std::string(kReportTitle) + "\n";
const std::string kTitles = "JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU\n";

TEST(ReadParsableTitles, NeedsTheEightColumnsInAnyOrderAndNothingElse) {
  const struct {
    std::string titles;
    bool parsable;
    std::size_t fields;
  } cases[] = {
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU", true, 9},
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU|", true, 10},  // --parsable
      {"State|TotalCPU|MaxRSS|ReqMem|Elapsed|Start|NCPUS|User|JobName|JobID", true, 10},
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|JobID", true, 9},  // a repeat is ignored
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|TotalCPU", false, 0},       // no MaxRSS
      {"JobID|User|NCPUS|Start|Elapsed||ReqMem|MaxRSS|TotalCPU", false, 0},      // an empty title
      {"|JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU", false, 0},
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU||", false, 0},
      {"jobid|user|ncpus|start|elapsed|reqmem|maxrss|totalcpu", false, 0},
      {"JobID User NCPUS Start Elapsed ReqMem MaxRSS TotalCPU", false, 0},
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU ", false, 0},
      {std::string(kColumnTitles), false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    const std::optional<ParsableColumns> columns = ReadParsableTitles(c.titles);
    EXPECT_EQ(columns.has_value(), c.parsable) << c.titles;
    if (columns && c.parsable) {
      EXPECT_EQ(columns->fields, c.fields) << c.titles;
    }
  }
}

// A first line with a "|" is meant for a parsable listing: when it lacks a
// title, "Bad header!" with the expected and the actual line, as for any
// other first line (scripts match them), then what such a line needs and
// what is missing.
TEST(ParsableListing, TitleLinesThatLackATitleSayWhatIsMissing) {
  const std::string needs =
      "A parsable listing's first line names its columns, separated by \"|\"; it must name JobID, User, "
      "NCPUS, Start, Elapsed, ReqMem, MaxRSS and TotalCPU, spelled exactly so (case and blanks count).\n";
  const struct {
    std::string first_line;
    std::string actual;  // as "Acutal" shows it: up to a NUL, the line end kept
    std::string problem;
  } cases[] = {
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU \n",
       "JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU \n",
       "Titles not found: TotalCPU (the line has |TotalCPU |)\n"},
      {"jobid|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\r\n",
       "jobid|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\r\n",
       "Titles not found: JobID (the line has |jobid|)\n"},
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|TotalCPU\n",
       "JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|TotalCPU\n", "Titles not found: MaxRSS\n"},
      {"JobID|User||NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\n",
       "JobID|User||NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\n", "Column 3 has no title.\n"},
      {"JobID|User|Elapsed|ReqMem|MaxRSS|TotalCPU||\n", "JobID|User|Elapsed|ReqMem|MaxRSS|TotalCPU||\n",
       "Titles not found: NCPUS, Start\nColumn 7 has no title.\n"},
      {"a|b\n", "a|b\n", "Titles not found: JobID, User, NCPUS, Start, Elapsed, ReqMem, MaxRSS, TotalCPU\n"},
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|Total\0CPU\n"s,
       "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|Total", "Titles not found: TotalCPU\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunOn(c.first_line + "1|u|1|s|01:00:00|1M||1K|01:00:00\n");
    EXPECT_EQ(o.status, kExitFailure) << c.first_line;
    EXPECT_EQ(
        o.out,
        "Bad header!\n"
        "Expected |               JobID      User      NCPUS               Start    Elapsed     ReqMem     "
        "AveRSS     MaxRSS   TotalCPU|\n"
        "Acutal   |" +
            c.actual + "|\n" + needs + c.problem)
        << c.first_line;
    EXPECT_EQ(o.file, "") << c.first_line;
  }
}

// The same records in both layouts give the same rows: steps take User and
// ReqMem from their job's line; job lines without a MaxRSS give no row.
TEST(ParsableListing, StepsGiveTheRowsOfTheDocumentedLayout) {
  const std::string listing = kTitles +
                              "418230|alice|8|2024-03-04T09:15:02|02:30:00|2000Mn|||19:48:11\n"
                              "418230.batch||8|2024-03-04T09:15:02|02:30:00||812340K|1534020K|19:48:11\n"
                              "418230.extern||8|2024-03-04T09:15:02|02:30:00||0|0|00:00.001\n"
                              "418230.0||8|2024-03-04T09:15:03|02:29:59||2G|1.5M|1-01:02:03\n"
                              "261_1|bob|2|2024-03-04 10:02:45|1-04:00:00|64Gn|||00:00:00\n"
                              "261_1.batch||2|2024-03-04 10:02:45|1-04:00:00||13056K|13056K|12:34.567\n"
                              "123+0|carol|4|2024-03-05T00:00:00|00:00:00|1000Mc|||00:00:00\n"
                              "123+0.0||4|2024-03-05T00:00:00|00:00:00||1K|812K|00:00:00\n";
  const std::string expected =
      kTitle +
      DocumentedRow("418230.batch alice 8 2024-03-04 09:15:02 02:30:00 2000Mn 812340K 1534020K 19:48:11") +
      DocumentedRow("418230.extern alice 8 2024-03-04 09:15:02 02:30:00 2000Mn 0 0K 00:00.001") +
      DocumentedRow("418230.0 alice 8 2024-03-04 09:15:03 02:29:59 2000Mn 0 1.5M 1-01:02:03") +
      DocumentedRow("261_1.batch bob 2 2024-03-04 10:02:45 1-04:00:00 65536Mn 0 13056K 12:34.567") +
      DocumentedRow("123+0.0 carol 4 2024-03-05 00:00:00 00:00:00 1000Mc 0 812K 00:00:00");
  for (const std::size_t chunk : {1U, 5U, 100U, 1U << 20}) {
    const Outcome o = RunOn(listing, chunk);
    EXPECT_EQ(o.status, kExitSuccess) << chunk;
    EXPECT_EQ(o.out, expected) << chunk;
    EXPECT_EQ(o.file, expected) << chunk;
  }
  // --parsable ends every line with one more "|"; CRLF line ends are taken too.
  std::string trailing_bars = listing;
  for (std::size_t at = trailing_bars.find('\n'); at != std::string::npos;
       at = trailing_bars.find('\n', at + 3)) {
    trailing_bars.replace(at, 1, "|\r\n");
  }
  EXPECT_EQ(RunOn(trailing_bars).out, expected);
}

// Current sacct prints ReqMem as the job's whole request without a suffix;
// n and c keep their meaning, taken as they stand. A bare number is bytes.
TEST(ParsableListing, MemoryTexts) {
  const struct {
    std::string text;
    double req_mem_kb;  // < 0: not a ReqMem
    double max_rss_kb;  // < 0: not a MaxRSS
  } cases[] = {
      {"200M", 200 * 1024.0, 200 * 1024.0},
      {"2G", 2 * 1048576.0, 2 * 1048576.0},
      {"131.68M", 131.68 * 1024, 131.68 * 1024},
      {"66224K", 66224, 66224},
      {"1.5T", 1.5 * 1073741824.0, 1.5 * 1073741824.0},
      {"2P", 2 * 1099511627776.0, 2 * 1099511627776.0},
      {"67813376", 66224, 66224},  // bytes, as --noconvert prints MaxRSS
      {"0", 0, 0},
      {"100Mn", 100 * 1024.0, -1},
      {"4Gc", 4 * 1048576.0, -1},
      {"512Kn", 512, -1},
      {"", -1, -1},
      {"M", -1, -1},
      {".5M", -1, -1},
      {"5.M", -1, -1},
      {"-5M", -1, -1},
      {" 5M", -1, -1},
      {"1e3M", -1, -1},
      {"5MB", -1, -1},
      {"5Mnc", -1, -1},
      {"5X", -1, -1},
      {"16?", -1, -1},
  };
  const std::string job = "1|u|1|2024-03-04T09:15:02|01:00:00|";
  for (const auto& c : cases) {
    const std::string req_mem_listing = kTitles + job + c.text + "||1K|01:00:00\n";
    const std::string max_rss_listing = kTitles + job + "1Kn||" + c.text + "|01:00:00\n";
    const Outcome req = RunOn(req_mem_listing);
    const Outcome max = RunOn(max_rss_listing);
    // The record of the documented layout, its memory figures replaced.
    const std::string ref = "1 u 1 2024-03-04 09:15:02 01:00:00 1Mn 0 1K 01:00:00";
    if (c.req_mem_kb >= 0) {
      JobRecord row = DocumentedRecord(ref);
      row.mem_requested_kb = c.req_mem_kb;
      row.mem_eff = c.req_mem_kb > 0 ? 1 / c.req_mem_kb : 0.0;
      EXPECT_EQ(req.out, kTitle + RowText(row)) << c.text;
    } else if (!c.text.empty()) {
      EXPECT_EQ(req.out, kTitle + "Don't know how to parse ReqMem |" + c.text + "|") << c.text;
      EXPECT_EQ(req.status, kExitFailure) << c.text;
    }
    if (c.max_rss_kb >= 0) {
      JobRecord row = DocumentedRecord(ref);
      row.mem_requested_kb = 1;
      row.max_mem_used_kb = c.max_rss_kb;
      row.mem_eff = c.max_rss_kb;
      EXPECT_EQ(max.out, kTitle + RowText(row)) << c.text;
    } else if (!c.text.empty()) {
      EXPECT_EQ(max.out, kTitle + "Don't know how to parse MaxMem |" + c.text + "|") << c.text;
      EXPECT_EQ(max.status, kExitFailure) << c.text;
    }
  }
}

TEST(ParsableListing, StartForms) {
  const struct {
    std::string start;
    std::string printed;
  } cases[] = {
      {"2026-12-16T19:37:02", "2026-12-16@19:37:02"},
      {"2026-12-16 19:37:02", "2026-12-16@19:37:02"},
      {"None", "      None@        "},
      {"Unknown", "   Unknown@        "},
      {"1765913822", "1765913822@        "},
      {"Tomorr 15:00", "    Tomorr@   15:00"},
      {"T12", "       T12@        "},
      {"", "          @        "},
  };
  for (const auto& c : cases) {
    const Outcome o = RunOn(kTitles + "7|u|1|" + c.start + "|00:00:00|1M||1K|00:00:00\n");
    EXPECT_EQ(o.status, kExitSuccess) << c.start;
    EXPECT_NE(o.out.find("  " + c.printed + "  "), std::string::npos) << c.start << "\n" << o.out;
  }
}

// Values that cannot be read end the report after the rows before it, with
// the message in both outputs, as in the documented layout.
TEST(ParsableListing, UnreadableValuesEndTheReport) {
  const std::string job = "5|u|2|2024-03-04T09:15:02|01:00:00|1G|||01:00:00\n";
  const std::string step = "5.0||2|2024-03-04T09:15:02|01:00:00||1K|1K|01:00:00\n";
  const struct {
    std::string lines;
    std::string message;
  } cases[] = {
      {"5.0||2|2024-03-04T09:15:02|01:00:00||1K|1K\n",
       "Don't know how to parse line |5.0||2|2024-03-04T09:15:02|01:00:00||1K|1K| (8 fields, the titles name "
       "9)"},
      {"5.0||2|a|b|01:00:00||1K|1K|01:00:00|x\n",
       "Don't know how to parse line |5.0||2|a|b|01:00:00||1K|1K|01:00:00|x| (11 fields, the titles name 9)"},
      {"|u|1|s|01:00:00|1G||1K|01:00:00\n", "Don't know how to parse JobID ||"},
      {"5.0||two|s|01:00:00||1K|1K|01:00:00\n", "Don't know how to parse NCPUS |two|"},
      {"5.0|||s|01:00:00||1K|1K|01:00:00\n", "Don't know how to parse NCPUS ||"},
      {"5.0||99999999999|s|01:00:00||1K|1K|01:00:00\n", "Don't know how to parse NCPUS |99999999999|"},
      {"5.0||2|s|INVALID||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |INVALID|"},
      {"5.0||2|s|||1K|1K|01:00:00\n", "Don't know how to parse Elapsed ||"},
      {"5.0||2|s|00:01.702||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |00:01.702|"},
      {"5.0||2|s|05:30||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |05:30|"},
      {"5.0||2|s|01:00:00||1K|1K|\n", "Don't know how to parse TotalCPU ||"},
      {"5.0||2|s|01:00:00||1K|1K|1-00:01.5\n", "Don't know how to parse TotalCPU |1-00:01.5|"},
      {"5.0||2|s|01:00:00||1K|1K|1234567890:00:00\n", "Don't know how to parse TotalCPU |1234567890:00:00|"},
      // Durations as sacct never prints them: minutes or seconds of 60 or
      // more, other numbers of digits, other forms.
      {"5.0||2|s|00:99:99||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |00:99:99|"},
      {"5.0||2|s|00:59:60||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |00:59:60|"},
      {"5.0||2|s|1:02:03||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |1:02:03|"},
      {"5.0||2|s|1-2:03:04||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |1-2:03:04|"},
      {"5.0||2|s|1-02:03:0||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |1-02:03:0|"},
      {"5.0||2|s|-02:03:04||1K|1K|01:00:00\n", "Don't know how to parse Elapsed |-02:03:04|"},
      {"5.0||2|s|1234567890-00:00:00||1K|1K|01:00:00\n",
       "Don't know how to parse Elapsed |1234567890-00:00:00|"},
      {"5.0||2|s|01:00:00||1K|1K|00:60.000\n", "Don't know how to parse TotalCPU |00:60.000|"},
      {"5.0||2|s|01:00:00||1K|1K|01:02.5\n", "Don't know how to parse TotalCPU |01:02.5|"},
      {"5.0||2|s|01:00:00||1K|1K|01:02.5000\n", "Don't know how to parse TotalCPU |01:02.5000|"},
      {"5.0||2|s|01:00:00||1K|1K|01:02:03.500\n", "Don't know how to parse TotalCPU |01:02:03.500|"},
      {"5.0||-2|s|01:00:00||1K|1K|01:00:00\n", "Don't know how to parse NCPUS |-2|"},
      {"5.0||-0|s|01:00:00||1K|1K|01:00:00\n", "Don't know how to parse NCPUS |-0|"},
      {"5.0||2|s|01:00:00||1K|Unknown|01:00:00\n", "Don't know how to parse MaxMem |Unknown|"},
      // Sizes beyond what a double holds, and a memory efficiency that is.
      {"5.0||2|s|01:00:00||1K|" + std::string(400, '9') + "P|01:00:00\n",
       "Don't know how to parse MaxMem |" + std::string(400, '9') + "P|"},
      {"5.0||2|s|01:00:00|" + std::string(400, '9') + "|1K|1K|01:00:00\n",
       "Don't know how to parse ReqMem |" + std::string(400, '9') + "|"},
      {"5.0||2|s|01:00:00|1|1K|" + std::string(306, '9') + "K|01:00:00\n",
       "Don't know how to parse MaxMem |" + std::string(306, '9') + "K|"},
      // Job lines whose User or ReqMem is empty, for a step that needs them.
      {"6||1|s|01:00:00|1G|||01:00:00\n6.0||1|s|01:00:00||1K|1K|01:00:00\n",
       "Don't know how to parse User ||"},
      {"6|u|1|s|01:00:00||||01:00:00\n6.0||1|s|01:00:00||1K|1K|01:00:00\n",
       "Don't know how to parse ReqMem ||"},
      // A job line with a row of its own takes neither from the job before.
      {"6||1|s|01:00:00|1G||1K|01:00:00\n", "Don't know how to parse User ||"},
      {"6|u|1|s|01:00:00|||1K|01:00:00\n", "Don't know how to parse ReqMem ||"},
      // The step's job line is another job's (filtered out, or out of order).
      {"6.batch||1|s|01:00:00||1K|1K|01:00:00\n", "No job line for step |6.batch|"},
      {"51.0||1|s|01:00:00||1K|1K|01:00:00\n", "No job line for step |51.0|"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunOn(kTitles + job + step + c.lines + step);
    const std::string row = DocumentedRow("5.0 u 2 2024-03-04 09:15:02 01:00:00 1Gn 0 1K 01:00:00");
    EXPECT_EQ(o.status, kExitFailure) << c.lines;
    EXPECT_EQ(o.out, kTitle + row + c.message) << c.lines;
    EXPECT_EQ(o.file, o.out) << c.lines;
  }
}

// Durations in each of the forms sacct prints give the documented layout's
// figures.
TEST(ParsableListing, DurationsAsSacctPrintsThem) {
  const struct {
    std::string elapsed, total_cpu;
  } cases[] = {
      {"00:00:00", "00:00:00"},     {"23:59:59", "59:59.999"},   {"00:00:01", "00:00.001"},
      {"1-00:00:00", "2-23:59:59"}, {"10-12:30:00", "12:34:56"}, {"123456789-23:59:59", "00:01.702"},
  };
  for (const auto& c : cases) {
    const Outcome o =
        RunOn(kTitles + "1|u|2|2024-03-04T09:15:02|" + c.elapsed + "|1M||1K|" + c.total_cpu + "\n");
    EXPECT_EQ(o.status, kExitSuccess) << c.elapsed << " " << c.total_cpu << ": " << o.out;
    EXPECT_EQ(o.out,
              kTitle + DocumentedRow("1 u 2 2024-03-04 09:15:02 " + c.elapsed + " 1Mn 0 1K " + c.total_cpu))
        << c.elapsed << " " << c.total_cpu;
  }
}

// sacct writes no NUL byte and ends every line with a line feed: a line
// with a NUL, or a last line without its line feed (a listing cut short),
// ends the report after the rows before it.
TEST(ParsableListing, DamagedLinesEndTheReport) {
  const std::string job = "5|u|2|2024-03-04T09:15:02|01:00:00|1G|||01:00:00\n";
  const std::string step = "5.0||2|2024-03-04T09:15:02|01:00:00||1K|1K|01:00:00";
  const std::string row = DocumentedRow("5.0 u 2 2024-03-04 09:15:02 01:00:00 1Gn 0 1K 01:00:00");
  const std::string cut = "| (the listing ends in it, without a line feed)";
  const struct {
    std::string lines;
    std::string message;
  } cases[] = {
      {step, "Don't know how to parse line |" + step + cut},
      {"5.0||2|2024-03-04T09:15:02|1-02:03:04||1K|1K|1-02:03:0",
       "Don't know how to parse line |5.0||2|2024-03-04T09:15:02|1-02:03:04||1K|1K|1-02:03:0" + cut},
      {step + "\r", "Don't know how to parse line |" + step + cut},
      {"\0"s + step + "\n", "Don't know how to parse line |^@" + step + "| (a NUL byte at character 1)"},
      {"\0\n"s, "Don't know how to parse line |^@| (a NUL byte at character 1)"},
      {"5.0||2|2024\0\0-03|01:00:00||1K|1K|01:00:00\n"s,
       "Don't know how to parse line |5.0||2|2024^@^@-03|01:00:00||1K|1K|01:00:00| (a NUL byte at character "
       "12)"},
      // Where the text before the NUL alone would read as a good line.
      {step + "\0junk\n"s, "Don't know how to parse line |" + step + "^@junk| (a NUL byte at character 52)"},
  };
  for (const auto& c : cases) {
    const std::string listing = kTitles + job + step + "\n" + c.lines;
    for (const std::size_t chunk : {1U, 7U, 1U << 20}) {
      const Outcome o = RunOn(listing, chunk);
      EXPECT_EQ(o.status, kExitFailure) << c.message;
      EXPECT_EQ(o.out, kTitle + row + c.message) << chunk;
      EXPECT_EQ(o.file, o.out) << chunk;
    }
  }
  // A title line alone, without its line feed, names the columns all the
  // same: a report of no rows.
  const Outcome titles_only = RunOn(kTitles.substr(0, kTitles.size() - 1));
  EXPECT_EQ(titles_only.status, kExitSuccess);
  EXPECT_EQ(titles_only.out, kTitle);
}

// No job line is needed when a step carries its own User and ReqMem, nor
// for lines that give no row; blank lines are skipped.
TEST(ParsableListing, WhatNeedsNoJobLine) {
  const Outcome o = RunOn(kTitles + "\n9.batch|dave|1|2024-03-04T09:15:02|01:00:00|1Gn||2K|00:30:00\n" +
                          "10.0||1|s|broken||||\n\n");
  EXPECT_EQ(o.status, kExitSuccess);
  EXPECT_EQ(o.out, kTitle + DocumentedRow("9.batch dave 1 2024-03-04 09:15:02 01:00:00 1Gn 0 2K 00:30:00"));
}

// Parsable lines are read whole, however long; the first line too.
TEST(ParsableListing, LongLines) {
  const std::string wide(3000, 'w');
  const std::string titles = "JobName|JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|" + wide + "\n";
  const std::string listing = titles + wide + "|3|u|1|2024-03-04T09:15:02|01:00:00|1M|||x\n" + wide +
                              "|3.0||1|2024-03-04T09:15:02|01:00:00||1K|00:10:00|x\n";
  for (const std::size_t chunk : {7U, 1023U, 1U << 20}) {
    const Outcome o = RunOn(listing, chunk);
    EXPECT_EQ(o.status, kExitSuccess) << chunk;
    EXPECT_EQ(o.out, kTitle + DocumentedRow("3.0 u 1 2024-03-04 09:15:02 01:00:00 1Mn 0 1K 00:10:00"))
        << chunk;
  }
  // Beyond the input block a line is refused rather than cut.
  const Outcome huge = RunOn(kTitles + std::string(300000, 'x') + "\n", 65536);
  EXPECT_EQ(huge.status, kExitFailure);
  EXPECT_EQ(huge.out, kTitle + "Line longer than 262143 characters");

  // A long first line without a "|" keeps the documented complaint, with
  // only its first 1023 characters.
  const std::string not_titles = "JobID User " + std::string(2000, 'z') + "\n";
  const Outcome bad = RunOn(not_titles);
  EXPECT_EQ(bad.status, kExitFailure);
  EXPECT_EQ(bad.out, "Bad header!\nExpected |" + std::string(kColumnTitles) + "|\nAcutal   |" +
                         not_titles.substr(0, 1023) + "|\n");
}

// The longest line read is 262143 characters and its line feed. A row may be
// longer than that: a step's JobID that long with its job's User that long.
TEST(ParsableListing, TheLongestLinesGiveTheirRows) {
  constexpr std::size_t kLongest = 262143;
  const std::string job_tail = "|2|2026-12-16T21:03:43|01:00:00|64M|||01:30:00\n";
  const std::string step_tail = "||2|2026-12-16T21:03:43|01:00:00||1K|1K|01:30:00\n";
  const std::string user(kLongest + 1 - 2 - job_tail.size(), 'u');
  const std::string step_id = "1." + std::string(kLongest + 1 - 2 - step_tail.size(), '9');
  const std::string job = "1|" + user + job_tail;
  const std::string step = step_id + step_tail;
  ASSERT_EQ(job.size(), kLongest + 1);
  ASSERT_EQ(step.size(), kLongest + 1);
  // Each row is the short record's row with the long texts in place of its
  // JobID and User.
  const std::string short_row = DocumentedRow("1.0 u 2 2026-12-16 21:03:43 01:00:00 64Mn 0 1K 01:30:00");
  const std::string figures = short_row.substr(20 + 2 + 8);
  const std::string long_row = step_id + "  " + user + figures;
  const std::string long_user_row = "                 1.0  " + user + figures;
  // Long rows between short ones, so that they meet a partly filled block.
  const std::string listing = kTitles + job + step + "1.0" + step_tail + step + "2|u" + job_tail + "2.0" +
                              step_tail + "1|u" + job_tail + step;
  const std::string expected = kTitle + long_row + long_user_row + long_row +
                               DocumentedRow("2.0 u 2 2026-12-16 21:03:43 01:00:00 64Mn 0 1K 01:30:00") +
                               step_id + "  " + "       u" + figures;
  for (const std::size_t chunk : {65536U, 1U << 20}) {
    const Outcome o = RunOn(listing, chunk);
    EXPECT_EQ(o.status, kExitSuccess) << chunk;
    EXPECT_TRUE(o.out == expected) << chunk << ": " << o.out.size() << " characters, want "
                                   << expected.size();
    EXPECT_TRUE(o.file == expected) << chunk;
  }

  // One character more is too long.
  const Outcome longer = RunOn(kTitles + job + "1" + step);
  EXPECT_EQ(longer.status, kExitFailure);
  EXPECT_EQ(longer.out, kTitle + "Line longer than 262143 characters");
}

// A failed read ends the run: the rows before it stay, a line it cut short
// gives no row, and a title line it cut short no complaint.
TEST(ParsableListing, AFailedReadEndsTheRun) {
  const std::string step = "5.0||2|2024-03-04T09:15:02|01:00:00||1K|1K|01:00:00\n";
  const std::string listing = kTitles + "5|u|2|2024-03-04T09:15:02|01:00:00|1G|||01:00:00\n" + step + step;
  const std::string row = DocumentedRow("5.0 u 2 2024-03-04 09:15:02 01:00:00 1Gn 0 1K 01:00:00");
  const Outcome cut = RunOn(listing, 7, listing.size() - 10);
  EXPECT_EQ(cut.status, kExitFailure);
  EXPECT_EQ(cut.out, kTitle + row);
  EXPECT_EQ(cut.file, cut.out);
  const Outcome at_end = RunOn(listing, 7, listing.size());
  EXPECT_EQ(at_end.status, kExitFailure);
  EXPECT_EQ(at_end.out, kTitle + row + row);
  const Outcome in_titles = RunOn(listing, 7, 14);
  EXPECT_EQ(in_titles.status, kExitFailure);
  EXPECT_EQ(in_titles.out, "");
}

// Columns read when the listing has them, and the one free-text column
// that may take the surplus fields of a line.
TEST(ReadParsableTitles, OptionalColumnsAndTheFreeTextColumn) {
  const std::string needed = "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU";
  constexpr std::size_t kNo = static_cast<std::size_t>(-1);
  const struct {
    std::string titles;
    bool tres, timelimit, state, job_name;
    std::size_t free_text_field;
  } cases[] = {
      {needed, false, false, false, false, kNo},
      {needed + "|TRESUsageInTot|Timelimit|State|JobName", true, true, true, true, 11},
      {"JobName|" + needed + "|State", false, false, true, true, 0},
      {needed + "|Comment|", false, false, false, false, 8},
      {needed + "|Timelimit|JobName|Comment", false, true, false, true, kNo},  // two: none takes it
      {needed + "|JobName|JobName", false, false, false, true, kNo},
      {needed + "|jobname|timelimit|TRESUsageOutTot", false, false, false, false, kNo},
  };
  for (const auto& c : cases) {
    const std::optional<ParsableColumns> columns = ReadParsableTitles(c.titles);
    ASSERT_TRUE(columns) << c.titles;
    EXPECT_EQ(columns->has_tres_usage, c.tres) << c.titles;
    EXPECT_EQ(columns->has_timelimit, c.timelimit) << c.titles;
    EXPECT_EQ(columns->has_state, c.state) << c.titles;
    EXPECT_EQ(columns->has_job_name, c.job_name) << c.titles;
    EXPECT_EQ(columns->free_text_field, c.free_text_field) << c.titles;
  }
}

// The records of the lines of a listing, read as the report reads them; the
// texts of each view `job` and the lines.
struct ReadLines {
  std::vector<std::string> lines;
  ParsableColumns columns;
  CurrentJob job;
  std::vector<JobRecord> rows;
  std::string err;  // the failure that ended the reading, if one did

  ReadLines(const std::string& titles, std::vector<std::string> listing)
      : lines(std::move(listing)), columns(ReadParsableTitles(titles).value()) {
    for (const std::string& line : lines) {
      JobRecord record;
      const LineResult result = ReadParsableLine(columns, &job, line, &record, &err);
      job.Settle();
      if (result == LineResult::kFailed) break;
      if (result == LineResult::kRow) rows.push_back(record);
    }
  }
};

// Timelimit, State and JobName on a row; a step takes its job's Timelimit
// when its own is blank, and the time-limit efficiency is the row's wall
// time over it.
TEST(ParsableLine, TimelimitStateAndJobName) {
  const std::string titles = "JobID|JobName|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|Timelimit|State";
  const std::vector<std::string> lines = {
      "7|long run|u|1|s|02:00:00|1G||02:00:00|04:00:00|TIMEOUT",
      "7.batch|batch||1|s|02:00:00||1K|02:00:00||CANCELLED",
      "7.0|burn||1|s|01:00:00||1K|01:00:00|2-00:00:00|COMPLETED",  // its own
      "8|x|u|1|s|00:30:00|1G||00:30:00|UNLIMITED|CANCELLED by 0",
      "8.0|x||1|s|00:30:00||1K|00:30:00||CANCELLED by 0",
  };
  const ReadLines read(titles, lines);
  ASSERT_EQ(read.err, "");
  ASSERT_EQ(read.rows.size(), 3U);
  EXPECT_EQ(read.rows[0].job_name, "batch");
  EXPECT_EQ(read.rows[0].state, "CANCELLED");
  EXPECT_EQ(read.rows[0].timelimit_hours, 4.0);
  EXPECT_EQ(read.rows[0].time_eff, 0.5);
  EXPECT_EQ(read.rows[1].timelimit_hours, 48.0);
  EXPECT_EQ(read.rows[1].time_eff, 1.0 / 48);
  EXPECT_EQ(read.rows[2].state, "CANCELLED by 0");
  EXPECT_EQ(read.rows[2].timelimit_hours, std::nullopt);
  EXPECT_EQ(read.rows[2].time_eff, std::nullopt);

  // Without the columns, none of it.
  const ReadLines bare("JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU",
                       {"9|u|1|s|01:00:00|1G|1K|00:10:00"});
  ASSERT_EQ(bare.rows.size(), 1U);
  EXPECT_EQ(bare.rows[0].state, "");
  EXPECT_EQ(bare.rows[0].job_name, "");
  EXPECT_EQ(bare.rows[0].timelimit_hours, std::nullopt);
  EXPECT_EQ(bare.rows[0].time_eff, std::nullopt);
}

TEST(ParsableLine, TimelimitTexts) {
  const struct {
    std::string text;
    std::optional<double> hours;
    bool read;
  } cases[] = {
      {"00:10:00", 1.0 / 6, true},        {"1-00:00:00", 24.0, true},
      {"365-00:00:00", 365 * 24.0, true}, {"00:00:00", 0.0, true},  // a limit of 0: no efficiency
      {"UNLIMITED", std::nullopt, true},  {"Partition_Limit", std::nullopt, true},
      {"", std::nullopt, true},           {"10", std::nullopt, false},
      {"00:60:00", std::nullopt, false},  {"unlimited", std::nullopt, false},
      {"1-", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const ReadLines read("JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|Timelimit",
                         {"3|u|1|s|01:00:00|1G|1K|00:10:00|" + c.text});
    if (!c.read) {
      EXPECT_EQ(read.err, "Don't know how to parse Timelimit |" + c.text + "|");
      continue;
    }
    ASSERT_EQ(read.rows.size(), 1U) << c.text << ": " << read.err;
    EXPECT_EQ(read.rows[0].timelimit_hours, c.hours) << c.text;
    const bool eff = c.hours && *c.hours > 0;
    EXPECT_EQ(read.rows[0].time_eff.has_value(), eff) << c.text;
    if (eff) {
      EXPECT_DOUBLE_EQ(*read.rows[0].time_eff, 1.0 / *c.hours) << c.text;
    }
  }
}

// With TRESUsageInTot, a step's memory is its "mem=" (all its tasks),
// read as MaxRSS is; without that entry, MaxRSS.
TEST(ParsableListing, StepMemoryFromTresUsage) {
  const std::string titles = "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|TRESUsageInTot\n";
  const std::string job = "266|alice|2|2026-12-17T00:33:50|00:00:22|200M||00:04.621|\n";
  const std::string step = "266.0||2|2026-12-17T00:33:51|00:00:21||35692K|00:04.555|";
  const std::string ref = "266.0 alice 2 2026-12-17 00:33:51 00:00:21 200Mn 0 ";
  const struct {
    std::string tres;
    std::string used;  // the documented layout's MaxRSS; empty: fails
  } cases[] = {
      {"cpu=00:00:04,energy=0,fs/disk=26190,mem=71380K,pages=0,vmem=77360K", "71380K"},
      {"mem=71380K", "71380K"},
      {"cpu=00:00:04,mem=73093120,pages=0", "71380K"},  // bytes, as --noconvert prints it
      {"cpu=00:00:04,mem=69.71M", "69.71M"},
      {"cpu=00:00:04,vmem=77360K", "35692K"},  // no mem=
      {"", "35692K"},
      {"cpu=00:00:04,mem=7l380K", ""},
      {"mem=,vmem=1K", ""},
  };
  for (const auto& c : cases) {
    const Outcome o = RunOn(titles + job + step + c.tres + "\n");
    if (c.used.empty()) {
      const std::string mem = c.tres.substr(c.tres.find("mem=") + 4);
      EXPECT_EQ(o.out, kTitle + "Don't know how to parse MaxMem |" + mem.substr(0, mem.find(',')) + "|");
      EXPECT_EQ(o.status, kExitFailure) << c.tres;
      continue;
    }
    EXPECT_EQ(o.status, kExitSuccess) << c.tres << ": " << o.out;
    EXPECT_EQ(o.out, kTitle + DocumentedRow(ref + c.used + " 00:04.555")) << c.tres;
  }
}

// sacct prints a "|" inside a job name as it is: with one free-text column
// the surplus fields are its own, wherever it stands; with two, the line
// cannot be read.
TEST(ParsableListing, BarsInsideTheFreeTextColumn) {
  const std::string row = DocumentedRow("4.0 u 1 2026-12-17 00:33:51 00:00:21 1Gn 0 2K 00:00:10");
  const struct {
    std::string titles, job, step, job_name;
  } cases[] = {
      {"JobID|JobName|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU",
       "4|a|b||u|1|2026-12-17T00:33:51|00:00:21|1G||00:00:10",
       "4.0|a|b||||1|2026-12-17T00:33:51|00:00:21||2K|00:00:10", "a|b||"},
      {"JobName|JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|State|",
       "|lead|4|u|1|2026-12-17T00:33:51|00:00:21|1G||00:00:10|COMPLETED|",
       "x|y|4.0||1|2026-12-17T00:33:51|00:00:21||2K|00:00:10|COMPLETED|", "x|y"},
      {"JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|Comment",
       "4|u|1|2026-12-17T00:33:51|00:00:21|1G||00:00:10|a|b",
       "4.0||1|2026-12-17T00:33:51|00:00:21||2K|00:00:10|see |x| and |y|", ""},
  };
  for (const auto& c : cases) {
    const Outcome o = RunOn(c.titles + "\n" + c.job + "\n" + c.step + "\n");
    EXPECT_EQ(o.status, kExitSuccess) << c.step << ": " << o.out;
    EXPECT_EQ(o.out, kTitle + row) << c.step;
    if (!c.job_name.empty()) {
      const ReadLines read(c.titles, {c.job, c.step});
      ASSERT_EQ(read.rows.size(), 1U) << read.err;
      EXPECT_EQ(read.rows[0].job_name, c.job_name);
    }
  }
  // Two free-text columns: which one holds the "|" cannot be known.
  const Outcome two = RunOn(
      "JobID|JobName|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|Comment\n"
      "4|a|b|u|1|2026-12-17T00:33:51|00:00:21|1G|2K|00:00:10|c\n");
  EXPECT_EQ(two.status, kExitFailure);
  EXPECT_EQ(two.out,
            kTitle +
                "Don't know how to parse line |4|a|b|u|1|2026-12-17T00:33:51|00:00:21|1G|2K|00:00:10|c| "
                "(11 fields, the titles name 10)");
  // Too few fields stay a failure with one free-text column too.
  const Outcome few =
      RunOn("JobID|JobName|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU\n4|u|1|s|1|1G|2K|1\n");
  EXPECT_EQ(few.status, kExitFailure);
}

// Job lines and no row at all, as sacct -X lists them, say that the steps
// are missing; a listing of no lines, or with rows, is a report.
TEST(ParsableListing, JobLinesWithoutStepsSaySo) {
  const std::string job = "5|u|2|2024-03-04T09:15:02|01:00:00|1G|||01:00:00\n";
  const std::string unsampled = "5.0||2|2024-03-04T09:15:02|01:00:00||||01:00:00\n";
  const std::string step = "5.1||2|2024-03-04T09:15:02|01:00:00||1K|1K|01:00:00\n";
  const std::string row = DocumentedRow("5.1 u 2 2024-03-04 09:15:02 01:00:00 1Gn 0 1K 01:00:00");
  const struct {
    std::string lines;
    int status;
    std::string out;
  } cases[] = {
      {job, kExitFailure, kTitle + std::string(kJobLinesOnly)},
      // A step without a memory sample is no job line: it gives no row,
      // and the note after the report counts it.
      {job + job + unsampled, kExitSuccess, kTitle},
      {job + unsampled + step, kExitSuccess, kTitle + row},
      {"", kExitSuccess, kTitle},
      {"\n", kExitSuccess, kTitle},
  };
  for (const auto& c : cases) {
    const Outcome o = RunOn(kTitles + c.lines);
    EXPECT_EQ(o.status, c.status) << c.lines;
    EXPECT_EQ(o.out, c.out) << c.lines;
    EXPECT_EQ(o.file, c.out) << c.lines;
  }
}

}  // namespace
}  // namespace effreport
