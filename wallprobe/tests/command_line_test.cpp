// Checks the quoting and escaping against the real shell and sed, since
// only they can say whether a text stays one literal word or pattern.

#include "command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "private_tmp.h"
#include "run_process.h"

namespace wallprobe {
namespace {

using testing::ProcessResult;
using testing::RunProcess;

using ShellTools = testing::PrivateTmpTest;

// All texts go through one shell command, and printf ends each argument with a NUL, the one byte
// an argument cannot hold. A text that was split, joined or dropped therefore shifts the output,
// and the empty text still leaves its own NUL.
TEST_F(ShellTools, QuotedTextReachesACommandAsOneUnchangedArgument) {
  const std::string canary = dir_ + "/canary";
  const std::vector<std::string> texts = {
      "",
      "plain",
      "two words",
      "'",
      "it's 'quoted'",
      "\"double\"",
      "a;touch " + canary,
      "a|touch " + canary,
      "a&touch " + canary,
      "$(touch " + canary + ")",
      "`touch " + canary + "`",
      "'$(touch " + canary + ")'",
      "*",
      "line\ntouch " + canary,
      "-n",
      "back\\slash\\",
      "$HOME ${PATH} ~ !x #c",
  };
  // The command runs in dir_, so an unquoted * would expand to file names such as this one instead
  // of staying a star.
  std::ofstream(dir_ + "/glob-target").put('x');
  std::string command = "printf '%s\\0'";
  std::string expected;
  for (const auto& text : texts) {
    command += ' ' + ShellQuote(text);
    // The char overload appends a real NUL; the string literal "\0" would append nothing.
    expected += text + '\0';
  }
  const ProcessResult result = RunProcess({"/bin/sh", "-c", command}, {"PATH=/usr/bin:/bin"}, dir_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, expected);
  EXPECT_FALSE(std::filesystem::exists(canary));
}

TEST_F(ShellTools, SedLiteralMatchesExactlyItsText) {
  // Most inputs pair the literal with a lookalike that the unescaped pattern would match: a.b
  // would also take axb. A line feed in the literal must still give a valid command, but matches
  // nothing, since sed reads one line at a time.
  const struct {
    std::string literal;
    std::string input;
    std::string expected;
  } cases[] = {
      {"n1", "n1 n11\n", "<> <>1\n"},
      {"a.b", "axb a.b\n", "axb <>\n"},
      {"n*", "nn n*\n", "nn <>\n"},
      {"[ab]", "a b [ab]\n", "a b <>\n"},
      {"n[1-2]", "n1 n[1-2]\n", "n1 <>\n"},
      {"]", "]x]\n", "<>x<>\n"},
      {"^a", "a ^a\n", "a <>\n"},
      {"a$", "a$ a\n", "<> a\n"},
      {"a\\b", "a\\b ab\n", "<> ab\n"},
      {"\\(a\\)", "a \\(a\\)\n", "a <>\n"},
      {"a\\+", "aa a\\+\n", "aa <>\n"},
      {"a\\|b", "a b a\\|b\n", "a b <>\n"},
      {"a\\{2\\}", "aa a\\{2\\}\n", "aa <>\n"},
      {"a\\n", "a\\n\n", "<>\n"},
      {"x/y", "x/y\n", "<>\n"},
      {"&'\"; $(x) `y`", "&'\"; $(x) `y`\n", "<>\n"},
      {"a\nb", "a\nb\n", "a\nb\n"},
  };
  for (const auto& c : cases) {
    const std::string input = dir_ + "/input";
    std::ofstream(input, std::ios::binary) << c.input;
    // No shell stands in between, so only the sed escaping is tested.
    const ProcessResult result =
        RunProcess({"/bin/sed", "s/" + SedLiteral(c.literal) + "/<>/g", input}, {"PATH=/usr/bin:/bin"}, dir_);
    EXPECT_EQ(result.status, 0) << c.literal;
    EXPECT_EQ(result.output, c.expected) << c.literal;
  }
}

}  // namespace
}  // namespace wallprobe
