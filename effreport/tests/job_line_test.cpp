#include "job_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "row_text.h"

namespace effreport {
namespace {

using namespace std::string_literals;

double Hours(int days, int hours, int minutes, double seconds) {
  return ((24.0 * days + hours) + minutes / 60.0) + seconds / 3600.0;
}

struct Read {
  LineResult result = LineResult::kFailed;
  JobRecord record;
  std::string err;
};

// The line as the report reads a piece; a line feed ends it.
Read ReadLine(std::string_view line) {
  Read read;
  const JobPiece piece = ReadJobPiece(line, true, &read.record, &read.err);
  read.result = piece.result;
  const std::size_t line_feed = line.find('\n');
  EXPECT_EQ(piece.length, line_feed == std::string_view::npos ? line.size() : line_feed + 1);
  return read;
}

TEST(CountFields, SeparatorsAreBlankTabCarriageReturnAndLineFeedOnly) {
  const struct {
    std::string line;
    int fields;
  } cases[] = {
      {"", 0},
      {" \t\r\n \n", 0},
      {"word", 1},
      {" \t\r\n a \t\r\n b \t\r\n", 2},
      {"a\fb\vc", 1},  // form feed and vertical tab belong to fields
      {"\f \v", 2},
      {"a b c d e f g h i j\n", 10},
      {"a b c d e f g h i j k", 11},
  };
  for (const auto& c : cases) EXPECT_EQ(CountFields(c.line), c.fields) << '"' << c.line << '"';
}

// Lines are read 16 and 64 characters at a time: fields that start, end or
// run across those boundaries, and lines just shorter or longer than them.
TEST(CountFields, FieldsAcrossBlockBoundaries) {
  for (std::size_t length : {15U, 16U, 17U, 31U, 63U, 64U, 65U, 127U, 128U, 129U, 1023U}) {
    for (std::size_t period : {1U, 2U, 3U, 7U, 16U, 64U, 100U}) {
      // Runs of `period` x's separated by one blank.
      std::string line;
      int expected = 0;
      while (line.size() < length) {
        if (line.size() % (period + 1) == period) {
          line += ' ';
        } else {
          if (line.empty() || line.back() == ' ') ++expected;
          line += 'x';
        }
      }
      EXPECT_EQ(CountFields(line), expected) << "length " << length << " period " << period;
      EXPECT_EQ(CountFields("\t" + line + "\r\n"), expected) << "length " << length << " period " << period;
    }
  }
}

TEST(ReadJobPiece, ReadsTheTenFieldsAndDerivesTheFigures) {
  const std::string line =
      "        418231.0       bob         16 2024-03-04 10:02:50 1-03:59:52       64Gn     41.2G      48.6G "
      "1-20:14:28\n";
  const Read read = ReadLine(line);
  ASSERT_EQ(read.result, LineResult::kRow) << read.err;
  const JobRecord& r = read.record;
  EXPECT_EQ(r.job_id, "418231.0");
  EXPECT_EQ(r.user, "bob");
  EXPECT_EQ(r.ncpus, 16);
  EXPECT_EQ(r.start_date, "2024-03-04");
  EXPECT_EQ(r.start_time, "10:02:50");
  EXPECT_DOUBLE_EQ(r.job_walltime, Hours(1, 3, 59, 52));
  EXPECT_DOUBLE_EQ(r.job_cpu_hours, Hours(1, 20, 14, 28));
  EXPECT_DOUBLE_EQ(r.ncpus_used, r.job_cpu_hours / r.job_walltime);
  EXPECT_DOUBLE_EQ(r.cpu_eff, r.ncpus_used / 16);
  EXPECT_DOUBLE_EQ(r.mem_requested_kb, 64.0 * 1024 * 1024);
  EXPECT_DOUBLE_EQ(r.max_mem_used_kb, 48.6 * 1024 * 1024);
  EXPECT_DOUBLE_EQ(r.mem_eff, r.max_mem_used_kb / r.mem_requested_kb);
  // The text fields are views into the line.
  EXPECT_EQ(r.job_id.data(), line.data() + 8);
}

TEST(ReadJobPiece, ZeroDivisorsGiveZero) {
  const Read no_wall = ReadLine("1 u 4 d t 00:00:00 1000Mn 0 100K 01:00:00");
  ASSERT_EQ(no_wall.result, LineResult::kRow);
  EXPECT_EQ(no_wall.record.ncpus_used, 0);
  EXPECT_EQ(no_wall.record.cpu_eff, 0);

  const Read no_cpus = ReadLine("1 u 0 d t 02:00:00 0Mn 0 100K 01:00:00");
  ASSERT_EQ(no_cpus.result, LineResult::kRow);
  EXPECT_DOUBLE_EQ(no_cpus.record.ncpus_used, 0.5);
  EXPECT_EQ(no_cpus.record.cpu_eff, 0);
  EXPECT_EQ(no_cpus.record.mem_eff, 0);
}

TEST(ReadJobPiece, NcpusMustBeAWholeIntInRange) {
  const auto line = [](const std::string& ncpus) {
    return "1 u " + ncpus + " d t 01:00:00 1Mn 0 1K 01:00:00";
  };
  for (const char* good : {"8", "+8", "-3", "007", "2147483647", "-2147483648"}) {
    const Read read = ReadLine(line(good));
    EXPECT_EQ(read.result, LineResult::kRow) << good;
    EXPECT_EQ(read.record.ncpus, std::stoi(good)) << good;
  }
  for (const char* bad : {"abc", "12abc", "1.5", "+", "-", "99999999999", "2147483648", "-2147483649"}) {
    const Read read = ReadLine(line(bad));
    EXPECT_EQ(read.result, LineResult::kFailed) << bad;
    EXPECT_EQ(read.err, "Don't know how to parse NCPUS |"s + bad + "|");
  }
}

TEST(ReadJobPiece, MemoryFailuresNameTheFieldAsRead) {
  EXPECT_EQ(ReadLine("1 u 8 d t 01:00:00 4Gc 0 0 01:00:00").err, "Don't know how to parse ReqMem |4Gc|");
  EXPECT_EQ(ReadLine("1 u 8 d t 01:00:00 4Gn 0 0 01:00:00").err, "Don't know how to parse MaxMem |0|");
  // NCPUS is read before either.
  EXPECT_EQ(ReadLine("1 u x d t 01:00:00 4Gc 0 0 01:00:00").err, "Don't know how to parse NCPUS |x|");
}

// The fields are read by the lenient rules, but a figure
// that comes out infinite or NaN fails, naming the first such figure's
// field in the row's order: no "inf" or "nan" is ever printed.
TEST(ReadJobPiece, FiguresThatAreNotFiniteFail) {
  const std::string tiny = "00:00:0." + std::string(319, '0') + "1";  // 1e-320 seconds
  const struct {
    std::string elapsed, req_mem, max_rss, total_cpu;
    std::string failure;  // empty: a row
  } cases[] = {
      {"01:00:00", "1e999Mn", "1K", "01:00:00", "ReqMem |1e999Mn|"},
      {"01:00:00", "-1e999Mn", "1K", "01:00:00", "ReqMem |-1e999Mn|"},
      {"01:00:00", "1Mn", "1e999K", "01:00:00", "MaxMem |1e999K|"},
      {"01:00:00", "1Mn", std::string(400, '9') + "G", "01:00:00", "MaxMem |" + std::string(400, '9') + "G|"},
      {"00:00:inf", "1Mn", "1K", "01:00:00", "Elapsed |00:00:inf|"},
      {"00:00:nan", "1Mn", "1K", "01:00:00", "Elapsed |00:00:nan|"},
      {"01:00:00", "1Mn", "1K", "1-00:00:-inf", "TotalCPU |1-00:00:-inf|"},
      {"01:00:00", "1Mn", "1K", "00:nan.5", "TotalCPU |00:nan.5|"},
      // Finite fields whose ratio is not: CPUs used, memory efficiency.
      {tiny, "1Mn", "1K", "01:00:00", "TotalCPU |01:00:00|"},
      {"01:00:00", "1e-300Mn", "1e300K", "01:00:00", "MaxMem |1e300K|"},
      // The first in the row's order: Elapsed before ReqMem.
      {"00:00:inf", "1e999Mn", "1K", "01:00:00", "Elapsed |00:00:inf|"},
      // An unreadable ReqMem still comes first, as before.
      {"00:00:inf", "4Gc", "1K", "01:00:00", "ReqMem |4Gc|"},
      // Figures near the limits that are finite.
      {"01:00:00", "1e300Mn", "1e300K", "01:00:00", ""},
      {tiny, "1Mn", "1K", "00:00:00", ""},
  };
  for (const auto& c : cases) {
    const std::string line =
        "1 u 2 d t " + c.elapsed + " " + c.req_mem + " 0 " + c.max_rss + " " + c.total_cpu;
    // The same line with a form feed that ends its last word but no field,
    // and padded past the one-pass reading's window: the general way.
    for (const std::string& variant : {line, line + "\f", std::string(1100, ' ') + line}) {
      const Read read = ReadLine(variant);
      if (c.failure.empty()) {
        EXPECT_EQ(read.result, LineResult::kRow) << variant << ": " << read.err;
      } else {
        EXPECT_EQ(read.result, LineResult::kFailed) << variant;
        EXPECT_EQ(read.err, "Don't know how to parse " + c.failure) << variant;
      }
    }
  }
}

TEST(ReadJobPiece, WordsSplitAtAllWhiteSpaceAndMissingWordsAreEmpty) {
  // Vertical tab and form feed separate words though not fields: ten
  // fields, twelve words.
  const std::string twelve_words = "1\vu 8 d t 01:00:00 1Mn 0 1K\f01:00:00 extra more";
  ASSERT_EQ(CountFields(twelve_words), 10);
  const Read split = ReadLine(twelve_words);
  ASSERT_EQ(split.result, LineResult::kRow);
  EXPECT_EQ(split.record.job_id, "1");
  EXPECT_EQ(split.record.user, "u");
  EXPECT_DOUBLE_EQ(split.record.job_cpu_hours, 1);

  // Ten fields, but the last is a form feed: nine words, TotalCPU empty.
  const std::string nine_words = "1 u 8 d t 01:00:00 1Mn 0 1K \f";
  ASSERT_EQ(CountFields(nine_words), 10);
  const Read missing = ReadLine(nine_words);
  ASSERT_EQ(missing.result, LineResult::kRow);
  EXPECT_EQ(missing.record.job_cpu_hours, 0);
  EXPECT_EQ(ReadLine("1 u 8 d t 01:00:00 1Mn 0 \f \v").err, "Don't know how to parse MaxMem ||");
}

// A piece ends after its line feed; without one it is whole only when the
// caller says so. Its text ends at a NUL, and the piece still at its line
// feed.
TEST(ReadJobPiece, PiecesEndAtTheirLineFeedTheirTextsAtANul) {
  const std::string job = "1 u 8 d t 01:00:00 1Mn 0 1K 01:00:00";
  const struct {
    std::string window;
    bool whole;
    std::size_t length;
    LineResult result;
  } cases[] = {
      {job + "\nnext", false, job.size() + 1, LineResult::kRow},
      {job, false, 0, LineResult::kNoRow},
      {job, true, job.size(), LineResult::kRow},
      {"1 u 8"s + '\0' + " d t 01:00:00 1Mn 0 1K 01:00:00\nx", false, job.size() + 2, LineResult::kNoRow},
      {job + '\0' + "x y\n", false, job.size() + 5, LineResult::kRow},
      {job + '\0' + "x y", false, 0, LineResult::kNoRow},
      {job + '\0' + "x y", true, job.size() + 4, LineResult::kRow},
      {"\n", false, 1, LineResult::kNoRow},
  };
  for (const auto& c : cases) {
    JobRecord record;
    std::string err;
    const JobPiece piece = ReadJobPiece(c.window, c.whole, &record, &err);
    EXPECT_EQ(piece.length, c.length) << c.window;
    if (piece.length != 0) {
      EXPECT_EQ(piece.result, c.result) << c.window;
    }
  }
}

// A plain reading of a piece's text, which ends at its first line feed (or
// NUL, as C strings do): strspn and strcspn for the fields, and the same for
// the words, split at C's white space.
int PlainFieldCount(const std::string& line) {
  int count = 0;
  const std::string text = line.substr(0, line.find('\n'));
  for (const char* p = text.c_str(); *(p += std::strspn(p, " \t\r")) != '\0'; ++count) {
    p += std::strcspn(p, " \t\r");
  }
  return count;
}

JobFields PlainWords(const std::string& line, std::vector<std::string>& words) {
  words.assign(10, "");
  std::size_t found = 0;
  const std::string text = line.substr(0, line.find('\n'));
  for (const char* p = text.c_str(); found < 10 && *(p += std::strspn(p, " \t\n\v\f\r")) != '\0';) {
    const std::size_t length = std::strcspn(p, " \t\n\v\f\r");
    words[found++].assign(p, length);
    p += length;
  }
  return {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[8], words[9]};
}

// ReadJobPiece's one pass over the masks finds what the plain reading finds:
// words that end a 64-byte chunk or the line, lines at the limit of its kept
// chunks and past it, and lines where words and fields differ.
TEST(ReadJobPiece, FindsTheFieldsThePlainReadingFinds) {
  const std::string job = "1.batch alice 8 2024-01-02 03:04:05 1-02:03:04 4000Mn 1K 2.5G 10:00.5";
  std::vector<std::string> lines = {
      "",
      job,
      job + "\n",
      job + " extra\n",
      "1 u 8 d t 01:00:00 1Mn 0 1K\n",
      "1\vu 8 d t 01:00:00 1Mn 0 1K\f01:00:00 extra",
      "1 u 8 d t 01:00:00 1Mn 0 1K \f",
      "1 u 8 d t 01:00:00 1Mn 0 \f \v",
      "1 u x d t 01:00:00 4Gc 0 0 01:00:00",
      "\t1\r2 3 4 5 6 7Mn 8 9K 10\r\n",
      job + "\n" + job,  // only the first line is read
      job + "\n1 u x",
      "1 u 8 d t 01:00:00 1Mn 0 1K 01:00:00"s + '\0' + " more words\n",
      "1 u 8 d t"s + '\0' + " 01:00:00 1Mn 0 1K 01:00:00\n",
  };
  for (std::size_t length : {63U, 64U, 65U, 127U, 128U, 1023U, 1024U, 1025U, 2000U}) {
    // A line feed at `length`, the next line after it.
    lines.push_back(std::string(length > job.size() ? length - job.size() : 0, ' ') + job + "\n" + job);
    // The line padded in front to `length`, and the same with its last
    // word cut or run on to end exactly there.
    const std::size_t pad = length > job.size() ? length - job.size() : 0;
    lines.push_back(std::string(pad, ' ') + job);
    lines.push_back(std::string(pad, ' ') + job.substr(0, job.size() - 1) + " ");
    lines.push_back(std::string(pad / 2, ' ') + job + std::string(pad - pad / 2, ' '));
    lines.push_back(std::string(pad, ' ') + job.substr(0, job.size() - 2) + "\v5");
  }
  for (const std::string& line : lines) {
    const Read read = ReadLine(line);
    ASSERT_EQ(read.result != LineResult::kNoRow, PlainFieldCount(line) == 10) << '"' << line << '"';
    if (read.result == LineResult::kNoRow) continue;
    std::vector<std::string> words;
    Read plain;
    plain.result = ReadRecord(PlainWords(line, words), kJobLineRules, &plain.record, &plain.err)
                       ? LineResult::kRow
                       : LineResult::kFailed;
    ASSERT_EQ(read.result, plain.result) << '"' << line << '"';
    EXPECT_EQ(read.err, plain.err) << '"' << line << '"';
    if (read.result == LineResult::kRow) {
      EXPECT_EQ(RowText(read.record), RowText(plain.record)) << '"' << line << '"';
    }
  }
}

}  // namespace
}  // namespace effreport
