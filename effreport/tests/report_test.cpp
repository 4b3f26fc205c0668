#include "report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "job_line.h"
#include "row_format.h"
#include "run_report_on_text.h"

namespace effreport {
namespace {

using namespace std::string_literals;

const std::string kHeader = std::string(kColumnTitles) + "\n";
const std::string kTitle = std::string(kReportTitle) + "\n";
const std::string kJob = "     1001 alice 4 2024-03-04 09:15:02 02:00:00 1000Mn 0 512000K 06:00:00\n";
const std::string kJobRow =
    "                1001     alice  2024-03-04@09:15:02          2.00           6.00          4        3.00 "
    " "
    "0.75000        1024000.00        512000.00  0.50000\n";

// The message for a first line `actual` that is no listing's, as scripts
// match it ("Acutal" and all).
std::string BadHeader(const std::string& actual) {
  return "Bad header!\n"
         "Expected |               JobID      User      NCPUS               Start    Elapsed     ReqMem     "
         "AveRSS     MaxRSS   TotalCPU|\n"
         "Acutal   |" +
         actual + "|\n";
}

TEST(RunReport, RowsGoToBothOutputs) {
  const Outcome o = RunOn(kHeader + "dashes -- --\n" + kJob + kJob);
  EXPECT_EQ(o.status, kExitSuccess);
  EXPECT_EQ(o.out, kTitle + kJobRow + kJobRow);
  EXPECT_EQ(o.file, o.out);
}

TEST(RunReport, TheLastLineCountsOnceWithOrWithoutLineFeed) {
  EXPECT_EQ(RunOn(kHeader).out, kTitle);
  EXPECT_EQ(RunOn(kHeader + kJob).out, kTitle + kJobRow);
  EXPECT_EQ(RunOn(kHeader + kJob.substr(0, kJob.size() - 1)).out, kTitle + kJobRow);
}

TEST(RunReport, HeaderCheck) {
  // Anything after the 116 characters is not looked at.
  EXPECT_EQ(RunOn(std::string(kColumnTitles) + "    Partition\r\n" + kJob).out, kTitle + kJobRow);
  EXPECT_EQ(RunOn(std::string(kColumnTitles)).out, kTitle);

  for (const std::string& wrong : {std::string(kColumnTitles.substr(1)) + "\n",
                                   std::string(" ").append(kColumnTitles).append("\n"), "JobID User\n"s}) {
    const Outcome o = RunOn(wrong + kJob);
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_EQ(o.out, BadHeader(wrong));  // the line's own line feed before the closing "|"
    EXPECT_EQ(o.file, "");
  }
  // An empty listing has an empty first line.
  const Outcome empty = RunOn("");
  EXPECT_EQ(empty.status, kExitFailure);
  EXPECT_EQ(empty.out, BadHeader(""));
}

TEST(RunReport, AFailureEndsTheReportAfterTheRowsBeforeIt) {
  const std::string bad_mem = "3 u 4 d t 01:00:00 4Gc 0 1K 01:00:00\n";
  const Outcome o = RunOn(kHeader + kJob + kJob + bad_mem + kJob);
  EXPECT_EQ(o.status, kExitFailure);
  EXPECT_EQ(o.out, kTitle + kJobRow + kJobRow + "Don't know how to parse ReqMem |4Gc|");
  EXPECT_EQ(o.file, o.out);

  const Outcome ncpus = RunOn(kHeader + "3 u 12abc d t 01:00:00 1Mn 0 1K 01:00:00\n");
  EXPECT_EQ(ncpus.status, kExitFailure);
  EXPECT_EQ(ncpus.out, kTitle + "Don't know how to parse NCPUS |12abc|");
}

// A read error ends the run after the rows of the lines read whole before
// it, in both outputs; a line it cut short is no line, not even the column
// titles. (At the end of the input, each of those cut lines would count.)
TEST(RunReport, AReadErrorEndsTheRunAfterTheRowsBeforeIt) {
  const std::string listing = kHeader + kJob + kJob;
  const struct {
    std::size_t fail_at;
    std::string out;
  } cases[] = {
      {0, ""},
      {kHeader.size() - 1, ""},
      {kHeader.size(), kTitle},
      {kHeader.size() + kJob.size() - 1, kTitle},
      {kHeader.size() + kJob.size(), kTitle + kJobRow},
      {listing.size() - 1, kTitle + kJobRow},
      {listing.size(), kTitle + kJobRow + kJobRow},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {1U, 7U, 1U << 20}) {
      const Outcome o = RunOn(listing, chunk, c.fail_at);
      EXPECT_EQ(o.status, kExitFailure) << c.fail_at << " " << chunk;
      EXPECT_EQ(o.out, c.out) << c.fail_at << " " << chunk;
      EXPECT_EQ(o.file, c.out) << c.fail_at << " " << chunk;
    }
  }
}

// Lines are read in pieces of at most 1023 characters, each a line of its own.
TEST(RunReport, LongLinesAreReadInPiecesOf1023) {
  // A job line without leading blanks: a piece boundary one character off
  // would cut into its JobID.
  const std::string job = kJob.substr(kJob.find('1'));
  // The rest of a long column-title line is the first data line.
  const std::string long_header = std::string(kColumnTitles) + std::string(1023 - kColumnTitles.size(), ' ');
  EXPECT_EQ(RunOn(long_header + job).out, kTitle + kJobRow);

  // 1023 characters of one field, then the job as the line's second piece.
  EXPECT_EQ(RunOn(kHeader + std::string(1023, 'x') + job).out, kTitle + kJobRow);
  // A job padded to exactly 1023 characters: its line feed is a piece alone.
  std::string padded = kJob.substr(0, kJob.size() - 1);
  padded.insert(0, 1023 - padded.size(), ' ');
  EXPECT_EQ(RunOn(kHeader + padded + "\n" + kJob).out, kTitle + kJobRow + kJobRow);
  // A job cut in two by the 1023 boundary gives two pieces of five fields.
  std::string cut = std::string(1023 - 20, ' ') + kJob;
  EXPECT_EQ(RunOn(kHeader + cut).out, kTitle);
}

// A piece's text ends at its first NUL; the rest of the piece is ignored.
TEST(RunReport, NulEndsThePiecesText) {
  const std::string job = kJob.substr(0, kJob.size() - 1);
  EXPECT_EQ(RunOn(kHeader + job + '\0' + " more fields here\n" + kJob).out, kTitle + kJobRow + kJobRow);
  EXPECT_EQ(RunOn(kHeader + "1 u 8" + '\0' + " d t 01:00:00 1Mn 0 1K 01:00:00\n").out, kTitle);
  const std::string header =
      std::string(kColumnTitles.substr(0, 50)) + '\0' + std::string(kColumnTitles.substr(50));
  EXPECT_EQ(RunOn(header + "\n").out, BadHeader(std::string(kColumnTitles.substr(0, 50))));

  // NULs here and there, two in a piece, one opening a piece, one in a
  // piece cut at 1023 characters; read whole and in short reads.
  // (Without the cut, the fourth line would fail on its ReqMem.)
  const std::string listing = kHeader + job + "\0x\0y\n"s + "\0"s + kJob + kJob +
                              "1 u 8\0\0 4 5 6 7 8 9 10\n"s + std::string(1000, ' ') + "1 u 8" + '\0' +
                              std::string(30, 'z') + kJob + kJob;
  for (std::size_t chunk : {1U, 7U, 1023U, 1U << 20}) {
    EXPECT_EQ(RunOn(listing, chunk).out, kTitle + kJobRow + kJobRow + kJobRow) << chunk;
  }
}

TEST(RunReport, ShortReadsChangeNothing) {
  std::string listing = kHeader + std::string(1500, 'y') + "\n" + kJob + std::string(1023, ' ') + kJob;
  const Outcome whole = RunOn(listing);
  for (std::size_t chunk : {1U, 2U, 7U, 1022U, 1023U, 1024U, 4096U}) {
    const Outcome pieces = RunOn(listing, chunk);
    EXPECT_EQ(pieces.out, whole.out) << chunk;
    EXPECT_EQ(pieces.status, whole.status) << chunk;
  }
}

TEST(RunReport, WideFieldsWidenTheirColumns) {
  const std::string user(300, 'u');
  const Outcome o =
      RunOn(kHeader + "1001 " + user + " 4 2024-03-04 09:15:02 02:00:00 1000Mn 0 512000K 06:00:00\n");
  EXPECT_EQ(o.out, kTitle + "                1001  " + user +
                       "  2024-03-04@09:15:02          2.00           6.00          4        3.00  "
                       "0.75000        1024000.00        512000.00  0.50000\n");
}

// Each block reaches the file before standard output, so that a run that
// is stopped while standard output is stuck leaves no less in the file.
TEST(RunReport, LargeReportsArriveWholeAndInTheFileFirst) {
  std::string listing = kHeader;
  std::string expected = kTitle;
  for (int i = 0; i < 20000; ++i) {
    listing += kJob;
    expected += kJobRow;
  }
  std::size_t offset = 0;
  std::string out;
  std::string file;
  int blocks = 0;
  const int status = RunReport(
      [&](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min({capacity, std::size_t{65536}, listing.size() - offset});
        listing.copy(buffer, n, offset);
        offset += n;
        return n;
      },
      [&](std::string_view bytes) {
        out.append(bytes);
        ++blocks;
        EXPECT_GE(file.size(), out.size()) << "block " << blocks;
      },
      [&](std::string_view bytes) { file.append(bytes); });
  EXPECT_EQ(status, kExitSuccess);
  EXPECT_GT(blocks, 1);
  EXPECT_TRUE(out == expected);
  EXPECT_TRUE(file == expected);
}

TEST(RunReport, WithoutAFileSinkOnlyStandardOutputIsWritten) {
  std::string out;
  std::size_t offset = 0;
  const std::string listing = kHeader + kJob;
  const int status = RunReport(
      [&](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, listing.size() - offset);
        listing.copy(buffer, n, offset);
        offset += n;
        return n;
      },
      [&](std::string_view bytes) { out.append(bytes); }, WriteOutput());
  EXPECT_EQ(status, kExitSuccess);
  EXPECT_EQ(out, kTitle + kJobRow);
}

}  // namespace
}  // namespace effreport
