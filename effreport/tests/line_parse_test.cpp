#include "line_parse.h"

#include <gtest/gtest.h>

#include "row_text.h"

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace effreport {
namespace {

using namespace std::string_literals;

double Hours(int days, int hours, int minutes, double seconds) {
  return ((24.0 * days + hours) + minutes / 60.0) + seconds / 3600.0;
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

TEST(Durations, ElapsedForms) {
  const struct {
    std::string text;
    double hours;
  } cases[] = {
      {"1-02:03:04", Hours(1, 2, 3, 4)},
      {"00:30:00", 0.5},
      {"10:00:07.25", Hours(0, 10, 0, 7.25)},
      {"05:30", Hours(0, 5, 30, 0)},  // missing components are 0
      {"2-", 48},
      {"1-2", 26},
      {"", 0},
      {"abc", 0},
      {"-1:00:00", 0},  // the "-" becomes ":" and nothing reads
      {"1--2:00:00", Hours(1, -2, 0, 0)},
      {"12.5", 12},  // no "." test for Elapsed: hours 12, then ".5" is no ":"
      {"99999999999:00:00", Hours(0, INT_MAX, 0, 0)},
      {"-99999999999:00:00", 0},
      {"0--99999999999:00:00", Hours(0, INT_MIN, 0, 0)},
      {"00:00:1e3", 1000.0 / 3600},  // the seconds are read as strtod reads them
      {"00:00:0x10", 16.0 / 3600},
      {"0:0:1.0000000000000000000001", 1.0 / 3600},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseElapsedHours(c.text), c.hours) << c.text;
  EXPECT_TRUE(std::isinf(ParseElapsedHours("00:00:inf")));
  EXPECT_TRUE(std::isnan(ParseElapsedHours("00:00:nan")));
}

TEST(Durations, TotalCpuTestsTheDashFirstThenTheDot) {
  const struct {
    std::string text;
    double hours;
  } cases[] = {
      {"12:34.567", Hours(0, 0, 12, 34.567)}, {"2-00:00:00", 48}, {"1-02:03:04.5", Hours(1, 2, 3, 4.5)},
      {"01:02:03.5", Hours(0, 0, 1, 2)},  // a "." means minutes:seconds
      {"01:02:03", Hours(0, 1, 2, 3)},        {".5", 0},          {"", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseTotalCpuHours(c.text), c.hours) << c.text;
}

// The usual forms have a reader of their own; at and just past its limits
// the hours must be exactly those of the general reading.
TEST(Durations, UsualFormsAndTheirNeighboursReadExactly) {
  const struct {
    std::string text;
    double hours;
  } both_fields[] = {
      {"00:00:00", 0},
      {"99:99:99", Hours(0, 99, 99, 99)},
      {"0-00:00:00", 0},
      {"123456789-23:59:59", Hours(123456789, 23, 59, 59)},
      {"9999999999-00:00:01", Hours(INT_MAX, 0, 0, 1)},  // ten digits of days saturate
      {"1-2:03:04", Hours(1, 2, 3, 4)},
      {"+1-02:03:04", Hours(1, 2, 3, 4)},
      {"-02:03:04", 0},
      {"1-02:03:0x", Hours(1, 2, 3, 0)},
      {"1-02:03:04x", Hours(1, 2, 3, 4)},
      {"1x02:03:04", 1},
      {"12:34:5", Hours(0, 12, 34, 5)},
      // Characters just beside the digits and the colon in the code table.
      {"01:0/:00", Hours(0, 1, 0, 0)},
      {"01:02:0:", Hours(0, 1, 2, 0)},
      {"01:02:0?", Hours(0, 1, 2, 0)},
      {"1?:02:03", 1},
      {"01;02:03", 1},
      {"01:02\xba"s + "03", Hours(0, 1, 2, 0)},
  };
  for (const auto& c : both_fields) {
    EXPECT_EQ(ParseElapsedHours(c.text), c.hours) << c.text;
    EXPECT_EQ(ParseTotalCpuHours(c.text), c.hours) << c.text;
  }
  const struct {
    std::string text;
    double hours;
  } total_cpu[] = {
      {"59:59.999999999", Hours(0, 0, 59, 59.999999999)},
      {"00:01.0000000001", Hours(0, 0, 0, 1.0000000001)},
      {"00:00.5", Hours(0, 0, 0, 0.5)},
      {"12:34.", Hours(0, 0, 12, 34)},
      {"1:34.5", Hours(0, 0, 1, 34.5)},
      {"12:34.5e1", Hours(0, 0, 12, 345)},
      {"12:34.5.6", Hours(0, 0, 12, 34.5)},
  };
  for (const auto& c : total_cpu) EXPECT_EQ(ParseTotalCpuHours(c.text), c.hours) << c.text;
}

TEST(Memory, ReqMemSuffixes) {
  const struct {
    std::string text;
    std::optional<double> kb;
  } cases[] = {
      {"2000Mn", 2000.0 * 1024},
      {"4Gn", 4.0 * 1024 * 1024},
      {"1000Mc", 1000.0 * 1024},  // per CPU, not multiplied by NCPUS
      {"1.5e3Mn", 1.5e3 * 1024},
      {"2GnMn", 2.0 * 1024},  // "Mn" is looked for first, whatever stands before it
      {"Mn", 0},
      {"0x10Mn", 0},  // decimal numbers only
      {"-1Mn", -1024},
      {"0000000000000000002.5Gn", 2.5 * 1024 * 1024},
      // A plain number and the suffix alone, and texts just past that form.
      {"123456789012345Gn", 123456789012345.0 * 1024 * 1024},
      {"1234567890123456Mn", 1234567890123456.0 * 1024},
      {"0.5Mc", 512},
      {"12.Mn", 12.0 * 1024},
      {".5Mn", 512},
      {"2Mnx", 2.0 * 1024},
      {"2MGn", 2.0 * 1024 * 1024},
      {"2e1Mn", 20.0 * 1024},
      {"2mn", std::nullopt},
      {"4Gc", std::nullopt},
      {"512Kn", std::nullopt},
      {"100", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseReqMemKB(c.text), c.kb) << c.text;
}

TEST(Memory, MaxRssSuffixes) {
  const struct {
    std::string text;
    std::optional<double> kb;
  } cases[] = {
      {"812K", 812},
      {"1.5M", 1536},
      {"2G", 2.0 * 1024 * 1024},
      {"1.5MK", 1.5},  // "K" is looked for first: the number is what stands before it
      {"12.75M", 12.75 * 1024},
      {"1e2K", 100},
      {"1eK", 1},
      {"00000000000000000000812K", 812},
      {"123456789012345K", 123456789012345.0},
      {"1234567890123456M", 1234567890123456.0 * 1024},
      {"0.25G", 0.25 * 1024 * 1024},
      {"7.K", 7},
      {".5M", 512},
      {"2KM", 2},
      {"2Kx", 2},
      {"2xK", 2},
      {"2k", std::nullopt},
      {"0", std::nullopt},
      {"812", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMaxRssKB(c.text), c.kb) << c.text;
}

TEST(ParseJobLine, ReadsTheTenFieldsAndDerivesTheFigures) {
  const std::string line =
      "        418231.0       bob         16 2024-03-04 10:02:50 1-03:59:52       64Gn     41.2G      48.6G "
      "1-20:14:28\n";
  const JobLineResult result = ParseJobLine(line);
  ASSERT_TRUE(result.ok) << result.failure;
  const JobRecord& r = result.record;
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

TEST(ParseJobLine, ZeroDivisorsGiveZero) {
  const JobLineResult no_wall = ParseJobLine("1 u 4 d t 00:00:00 1000Mn 0 100K 01:00:00");
  ASSERT_TRUE(no_wall.ok);
  EXPECT_EQ(no_wall.record.ncpus_used, 0);
  EXPECT_EQ(no_wall.record.cpu_eff, 0);

  const JobLineResult no_cpus = ParseJobLine("1 u 0 d t 02:00:00 0Mn 0 100K 01:00:00");
  ASSERT_TRUE(no_cpus.ok);
  EXPECT_DOUBLE_EQ(no_cpus.record.ncpus_used, 0.5);
  EXPECT_EQ(no_cpus.record.cpu_eff, 0);
  EXPECT_EQ(no_cpus.record.mem_eff, 0);
}

TEST(ParseJobLine, NcpusMustBeAWholeIntInRange) {
  const auto line = [](const std::string& ncpus) {
    return "1 u " + ncpus + " d t 01:00:00 1Mn 0 1K 01:00:00";
  };
  for (const char* good : {"8", "+8", "-3", "007", "2147483647", "-2147483648"}) {
    const JobLineResult result = ParseJobLine(line(good));
    EXPECT_TRUE(result.ok) << good;
    EXPECT_EQ(result.record.ncpus, std::stoi(good)) << good;
  }
  for (const char* bad : {"abc", "12abc", "1.5", "+", "-", "99999999999", "2147483648", "-2147483649"}) {
    const JobLineResult result = ParseJobLine(line(bad));
    EXPECT_FALSE(result.ok) << bad;
    EXPECT_EQ(result.failure, "Don't know how to parse NCPUS |"s + bad + "|");
  }
}

TEST(ParseJobLine, MemoryFailuresNameTheFieldAsRead) {
  EXPECT_EQ(ParseJobLine("1 u 8 d t 01:00:00 4Gc 0 0 01:00:00").failure,
            "Don't know how to parse ReqMem |4Gc|");
  EXPECT_EQ(ParseJobLine("1 u 8 d t 01:00:00 4Gn 0 0 01:00:00").failure,
            "Don't know how to parse MaxMem |0|");
  // NCPUS is read before either.
  EXPECT_EQ(ParseJobLine("1 u x d t 01:00:00 4Gc 0 0 01:00:00").failure, "Don't know how to parse NCPUS |x|");
}

// The fields are read as the documented layout reads them, but a figure
// that comes out infinite or NaN fails, naming the first such figure's
// field in the row's order: no "inf" or "nan" is ever printed.
TEST(ParseJobLine, FiguresThatAreNotFiniteFail) {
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
    const JobLineResult general = ParseJobLine(line);
    JobLineResult fast;
    ASSERT_TRUE(ReadJobLine(line, fast)) << line;
    if (c.failure.empty()) {
      EXPECT_TRUE(general.ok) << line << ": " << general.failure;
      EXPECT_TRUE(fast.ok) << line;
    } else {
      EXPECT_FALSE(general.ok) << line;
      EXPECT_EQ(general.failure, "Don't know how to parse " + c.failure) << line;
      EXPECT_EQ(fast.failure, general.failure) << line;
    }
  }
}

TEST(ParseJobLine, WordsSplitAtAllWhiteSpaceAndMissingWordsAreEmpty) {
  // Vertical tab and form feed separate words though not fields.
  const JobLineResult split = ParseJobLine("1\vu 8 d t 01:00:00 1Mn 0 1K\f01:00:00 extra");
  ASSERT_TRUE(split.ok);
  EXPECT_EQ(split.record.job_id, "1");
  EXPECT_EQ(split.record.user, "u");
  EXPECT_DOUBLE_EQ(split.record.job_cpu_hours, 1);

  // Ten fields, but the last is a form feed: nine words, TotalCPU empty.
  const std::string nine_words = "1 u 8 d t 01:00:00 1Mn 0 1K \f";
  ASSERT_EQ(CountFields(nine_words), 10);
  const JobLineResult missing = ParseJobLine(nine_words);
  ASSERT_TRUE(missing.ok);
  EXPECT_EQ(missing.record.job_cpu_hours, 0);
  EXPECT_EQ(ParseJobLine("1 u 8 d t 01:00:00 1Mn 0 \f \v").failure, "Don't know how to parse MaxMem ||");
}

// ReadJobLine's one pass gives what CountFields and ParseJobLine give:
// words that end a 64-byte chunk or the line, lines at the limit of its
// kept chunks, and lines where words and fields differ.
TEST(ReadJobLine, AgreesWithCountFieldsAndParseJobLine) {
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
  };
  for (std::size_t length : {63U, 64U, 65U, 127U, 128U, 1023U, 1024U, 1025U, 2000U}) {
    // The line padded in front to `length`, and the same with its last
    // word cut or run on to end exactly there.
    const std::size_t pad = length > job.size() ? length - job.size() : 0;
    lines.push_back(std::string(pad, ' ') + job);
    lines.push_back(std::string(pad, ' ') + job.substr(0, job.size() - 1) + " ");
    lines.push_back(std::string(pad / 2, ' ') + job + std::string(pad - pad / 2, ' '));
    lines.push_back(std::string(pad, ' ') + job.substr(0, job.size() - 2) + "\v5");
  }
  for (const std::string& line : lines) {
    JobLineResult fast;
    const bool is_job = ReadJobLine(line, fast);
    ASSERT_EQ(is_job, CountFields(line) == 10) << '"' << line << '"';
    if (!is_job) continue;
    const JobLineResult general = ParseJobLine(line);
    ASSERT_EQ(fast.ok, general.ok) << '"' << line << '"';
    EXPECT_EQ(fast.failure, general.failure) << '"' << line << '"';
    if (fast.ok) {
      EXPECT_EQ(RowText(fast.record), RowText(general.record)) << '"' << line << '"';
    }
  }
}

}  // namespace
}  // namespace effreport
