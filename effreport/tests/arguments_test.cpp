#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace effreport {
namespace {

struct Parsed {
  bool ok = false;
  ReportArguments arguments;
  std::string error;
};

Parsed Parse(std::vector<const char*> words) {
  words.insert(words.begin(), "effreport");
  Parsed p;
  p.ok = ReadArguments(static_cast<int>(words.size()), words.data(), &p.arguments, &p.error);
  return p;
}

std::string Text(const char* s) { return s == nullptr ? "(none)" : s; }

TEST(ReadArguments, OptionsBeforeInputAndOutput) {
  const struct {
    std::vector<const char*> words;
    std::string input, output;
    Format format;
    bool jobs, summary;
  } cases[] = {
      {{"in"}, "in", "(none)", Format::kTable, false, false},
      {{"in", "out", "ignored"}, "in", "out", Format::kTable, false, false},
      {{"--jobs", "--summary", "in", "out"}, "in", "out", Format::kTable, true, true},
      {{"--format=csv", "in"}, "in", "(none)", Format::kCsv, false, false},
      {{"--format=tsv", "in"}, "in", "(none)", Format::kTsv, false, false},
      {{"--format=table", "--format=json", "in"}, "in", "(none)", Format::kJson, false, false},
      {{"-", "out"}, "-", "out", Format::kTable, false, false},
      // The operands left when the options are taken out (how options are
      // read is the option reader's, tested with it).
      {{"in", "out", "--summary", "ignored", "--format=csv"}, "in", "out", Format::kCsv, false, true},
      // OUTPUT "-" is standard output, which has the report already.
      {{"-", "-"}, "-", "(none)", Format::kTable, false, false},
      {{"in", "--", "-", "--jobs"}, "in", "(none)", Format::kTable, false, false},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.words);
    ASSERT_TRUE(p.ok) << c.words.front() << ": " << p.error;
    EXPECT_EQ(p.arguments.request, Request::kReport);
    EXPECT_EQ(Text(p.arguments.input), c.input);
    EXPECT_EQ(Text(p.arguments.output), c.output);
    EXPECT_EQ(p.arguments.options.format, c.format) << c.words.front();
    EXPECT_EQ(p.arguments.options.jobs, c.jobs) << c.words.front();
    EXPECT_EQ(p.arguments.options.summary, c.summary) << c.words.front();
  }
}

TEST(ReadArguments, SortAndTop) {
  const Parsed p = Parse({"--sort=unused_cpu_hours", "in", "--top", "3"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.arguments.options.sort, "unused_cpu_hours");
  EXPECT_EQ(p.arguments.options.top, 3U);
  // A row's figure, a summary's, and one of both.
  for (const char* field :
       {"max_mem_used_kb", "gpu_mem_max_kb", "unused_gpu_hours", "gpu_hours", "cpu_eff"}) {
    EXPECT_TRUE(Parse({"--sort", field, "in"}).ok) << field;
  }
}

TEST(ReadArguments, Refusals) {
  const struct {
    std::vector<const char*> words;
    std::string error;
  } cases[] = {
      {{}, "Insufficient command-line arguments"},
      {{"--jobs"}, "Insufficient command-line arguments"},
      {{"--"}, "Insufficient command-line arguments"},
      {{"--sum", "in"}, "Unknown option --sum"},
      {{"--format=xml", "in"}, "Unknown format |xml| (table, csv, tsv or json)"},
      {{"--format=", "in"}, "Unknown format || (table, csv, tsv or json)"},
      // A text from the command line cannot reach the terminal as control bytes.
      {{"--\x1b[31mred", "in"}, "Unknown option --\\x1b[31mred"},
      {{"--format=\x1b]0;pwned\a", "in"}, "Unknown format |\\x1b]0;pwned\\x07| (table, csv, tsv or json)"},
      {{"--format", "a\tb\xff", "in"}, "Unknown format |a b\\xff| (table, csv, tsv or json)"},
      // A text figure, or a name that is no figure's, does not sort.
      {{"--sort=username", "in"},
       "Unknown sort field |username| (the JSON key of a figure of the rows or the summaries)"},
      {{"--sort=", "in"}, "Unknown sort field || (the JSON key of a figure of the rows or the summaries)"},
      {{"--top=0", "in"}, "--top must be a whole number, at least 1"},
      {{"--top=-1", "in"}, "--top must be a whole number, at least 1"},
      {{"--top=3x", "in"}, "--top must be a whole number, at least 1"},
      {{"--top=", "in"}, "--top must be a whole number, at least 1"},
      {{"--top=99999999999999999999999", "in"}, "--top must be a whole number, at least 1"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.words);
    EXPECT_FALSE(p.ok) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

// Query options, wherever they stand, make a query; the views' options do
// not; lists of one kind add up.
TEST(ReadArguments, QueryOptions) {
  const Parsed query = Parse({"--jobs", "--user=a", "--since", "now-1day", "--user", "b,c", "--all-users=x"});
  EXPECT_FALSE(query.ok);
  EXPECT_EQ(query.error, "Option --all-users takes no value");
  EXPECT_TRUE(query.arguments.query.asked);

  const Parsed p = Parse({"--jobs", "--user=a", "--since", "now-1day", "--user", "b,c", "--timeout=7",
                          "--state=F", "--job=1_2", "--job", "3"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.arguments.query.asked);
  EXPECT_TRUE(p.arguments.options.jobs);
  EXPECT_EQ(p.arguments.input, nullptr);
  EXPECT_EQ(p.arguments.query.users, "a,b,c");
  EXPECT_EQ(p.arguments.query.jobs, "1_2,3");
  EXPECT_EQ(p.arguments.query.since, "now-1day");
  EXPECT_EQ(p.arguments.query.states, "F");
  EXPECT_EQ(p.arguments.query.timeout, 7);

  EXPECT_TRUE(Parse({"--timeout=9"}).arguments.query.asked);
  EXPECT_FALSE(Parse({"--jobs", "--summary", "--format=csv", "in"}).arguments.query.asked);
  // After "--" a word is an operand, which a query does not take.
  const Parsed operand = Parse({"--all-users", "--", "--job=1"});
  EXPECT_FALSE(operand.ok);
  EXPECT_EQ(operand.error, "A query option asks sacct for the jobs: no INPUT |--job=1| with it");
  EXPECT_EQ(Parse({"--timeout=99999999999999999999"}).error,
            "--timeout must be a whole number of seconds, at least 1");
}

TEST(ReadArguments, HelpAndVersionNeedNothingElse) {
  EXPECT_EQ(Parse({"--help"}).arguments.request, Request::kHelp);
  EXPECT_EQ(Parse({"--jobs", "--version", "--bogus"}).arguments.request, Request::kVersion);
  EXPECT_EQ(Parse({"in", "out", "--help"}).arguments.request, Request::kHelp);
  // Past the end of the options, they are file names.
  EXPECT_EQ(Parse({"--", "--help"}).arguments.request, Request::kReport);
  const std::string help = HelpText();
  EXPECT_TRUE(help.starts_with(kQueryUsageLine));
  EXPECT_NE(help.find(kUsageLine + std::string_view("Usage: ").size()), std::string::npos);
  for (const char* option :
       {"--job=ID[,ID...]", "--user=NAME[,NAME...]", "--all-users", "--since=TIME", "--until=TIME",
        "--state=STATE[,...]", "--partition=NAME[,...]", "--account=NAME[,...]", "--cluster=NAME",
        "--timeout=SECONDS", "--format=FORMAT", "--jobs", "--summary", "--sort=FIELD", "--top=N", "--help",
        "--version", "TRESUsageInTot"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace effreport
