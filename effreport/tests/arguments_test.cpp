#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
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
      {{"--format", "tsv", "in"}, "in", "(none)", Format::kTsv, false, false},
      {{"--format=table", "--format=json", "in"}, "in", "(none)", Format::kJson, false, false},
      {{"-", "out"}, "-", "out", Format::kTable, false, false},
      // Options wherever they stand, until "--".
      {{"in", "--jobs"}, "in", "(none)", Format::kTable, true, false},
      {{"in", "out", "--summary", "ignored", "--format", "csv"}, "in", "out", Format::kCsv, false, true},
      {{"--", "--jobs"}, "--jobs", "(none)", Format::kTable, false, false},
      {{"--jobs", "--", "-"}, "-", "(none)", Format::kTable, true, false},
      {{"in", "--", "--jobs", "--summary"}, "in", "--jobs", Format::kTable, false, false},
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

TEST(ReadArguments, Refusals) {
  const struct {
    std::vector<const char*> words;
    std::string error;
  } cases[] = {
      {{}, "Insufficient command-line arguments"},
      {{"--jobs"}, "Insufficient command-line arguments"},
      {{"--"}, "Insufficient command-line arguments"},
      {{"--job", "in"}, "Unknown option --job"},
      {{"--jobs=yes", "in"}, "Option --jobs takes no value"},
      {{"--format"}, "Option --format needs a value"},
      {{"--format=xml", "in"}, "Unknown format |xml| (table, csv, tsv or json)"},
      {{"--format=", "in"}, "Unknown format || (table, csv, tsv or json)"},
      {{"in", "out", "--bogus"}, "Unknown option --bogus"},
      // A text from the command line cannot reach the terminal as control bytes.
      {{"--\x1b[31mred", "in"}, "Unknown option --\\x1b[31mred"},
      {{"--format=\x1b]0;pwned\a", "in"}, "Unknown format |\\x1b]0;pwned\\x07| (table, csv, tsv or json)"},
      {{"--format", "a\tb\xff", "in"}, "Unknown format |a b\\xff| (table, csv, tsv or json)"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.words);
    EXPECT_FALSE(p.ok) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

TEST(ReadArguments, HelpAndVersionNeedNothingElse) {
  EXPECT_EQ(Parse({"--help"}).arguments.request, Request::kHelp);
  EXPECT_EQ(Parse({"--jobs", "--version", "--bogus"}).arguments.request, Request::kVersion);
  EXPECT_EQ(Parse({"in", "out", "--help"}).arguments.request, Request::kHelp);
  // Past the end of the options, they are file names.
  EXPECT_EQ(Parse({"--", "--help"}).arguments.request, Request::kReport);
  const std::string help = HelpText();
  EXPECT_TRUE(help.starts_with(kUsageLine));
  for (const char* option :
       {"--format=FORMAT", "--jobs", "--summary", "--help", "--version", "TRESUsageInTot"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace effreport
