#include "long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jobtools {
namespace {

enum Id : int { kSize, kQuiet, kHelp };

constexpr OptionSpec kTable[] = {
    {"size", "N", kSize, "how many"},
    {"quiet", "", kQuiet, "say less"},
    {"help", "", kHelp, "print this help"},
};

// The command line read, as "name=value" per option taken, "|" and the
// first operand's index, or the error.
struct Read {
  OptionsEnd end = OptionsEnd::kOperands;
  std::vector<std::string> taken;
  int next = 0;
  std::string error;
};

std::string Bracketed(std::string_view name) { return "[" + std::string(name) + "]"; }

Read ReadWords(std::vector<const char*> words, Taken refuse_size = Taken::kMore) {
  words.insert(words.begin(), "tool");
  Read read;
  const auto take = [&](const OptionSpec& option, std::string_view value) {
    read.taken.push_back(std::string(option.name) + "=" + std::string(value));
    if (option.id == kHelp) return Taken::kEnough;
    if (option.id == kSize) return refuse_size;
    return Taken::kMore;
  };
  read.end = ReadLongOptions(static_cast<int>(words.size()), words.data(), kTable, take, Bracketed,
                             &read.next, &read.error);
  return read;
}

TEST(ReadLongOptions, TakesEachFormOfValueAndStopsAtTheOperands) {
  const struct {
    std::vector<const char*> words;
    std::vector<std::string> taken;
    int next;
  } cases[] = {
      {{}, {}, 1},
      {{"in"}, {}, 1},
      {{"--size=3", "--quiet", "in"}, {"size=3", "quiet="}, 3},
      // The next word is the value whatever it looks like.
      {{"--size", "--quiet", "in"}, {"size=--quiet"}, 3},
      {{"--size", "-", "in"}, {"size=-"}, 3},
      {{"--size=", "in"}, {"size="}, 2},
      {{"--size=a=b"}, {"size=a=b"}, 2},
      {{"--size", "--", "in"}, {"size=--"}, 3},
      // A repeated option is taken each time, in order: the last is the
      // tool's to keep.
      {{"--size=1", "--quiet", "--size", "2", "in"}, {"size=1", "quiet=", "size=2"}, 5},
      // "--" is passed over; a word not beginning with "--" is an operand.
      {{"--", "--quiet"}, {}, 2},
      {{"--quiet", "--", "--", "x"}, {"quiet="}, 3},
      {{"-", "--quiet"}, {}, 1},
      {{"-q", "--quiet"}, {}, 1},
  };
  for (const auto& c : cases) {
    const Read read = ReadWords(c.words);
    EXPECT_EQ(read.end, OptionsEnd::kOperands) << read.error;
    EXPECT_EQ(read.taken, c.taken);
    EXPECT_EQ(read.next, c.next);
    EXPECT_EQ(read.error, "");
  }
}

// With a list for the operands: options wherever they stand, until "--".
TEST(ReadLongOptions, TakesOptionsAmongTheOperandsWhenAskedTo) {
  const struct {
    std::vector<const char*> words;
    std::vector<std::string> taken;
    std::vector<std::string> operands;
  } cases[] = {
      {{}, {}, {}},
      {{"in", "--quiet", "out", "--size=3", "extra"}, {"quiet=", "size=3"}, {"in", "out", "extra"}},
      // A value is the next word whatever it is, an operand's place included.
      {{"in", "--size", "out", "--size", "--quiet"}, {"size=out", "size=--quiet"}, {"in"}},
      {{"-", "-q", "--quiet", "-"}, {"quiet="}, {"-", "-q", "-"}},
      // After "--" every word is an operand, "--" and "-" too.
      {{"in", "--", "--quiet", "--", "-"}, {}, {"in", "--quiet", "--", "-"}},
      {{"--quiet", "--"}, {"quiet="}, {}},
      {{"a", "b", "--", "c", "--size=1"}, {}, {"a", "b", "c", "--size=1"}},
      {{"-n1", "b", "--size", "1", "c"}, {"size=1"}, {"-n1", "b", "c"}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> words = c.words;
    words.insert(words.begin(), "tool");
    std::vector<std::string> taken;
    const auto take = [&](const OptionSpec& option, std::string_view value) {
      taken.push_back(std::string(option.name) + "=" + std::string(value));
      return Taken::kMore;
    };
    int next = 0;
    std::string error;
    std::vector<const char*> operands;
    EXPECT_EQ(ReadLongOptions(static_cast<int>(words.size()), words.data(), kTable, take, Bracketed, &next,
                              &error, &operands),
              OptionsEnd::kOperands)
        << error;
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(std::vector<std::string>(operands.begin(), operands.end()), c.operands);
    EXPECT_EQ(next, static_cast<int>(words.size()));
  }
  // An option after the operands is checked as any other.
  std::vector<const char*> words = {"tool", "in", "--bogus"};
  int next = 0;
  std::string error;
  std::vector<const char*> operands;
  EXPECT_EQ(ReadLongOptions(
                3, words.data(), kTable, [](const OptionSpec&, std::string_view) { return Taken::kMore; },
                Bracketed, &next, &error, &operands),
            OptionsEnd::kMalformed);
  EXPECT_EQ(error, "Unknown option --[bogus]");
  // ... and one that wants a value and stands last has none.
  std::vector<const char*> last = {"tool", "in", "--size"};
  EXPECT_EQ(ReadLongOptions(
                3, last.data(), kTable, [](const OptionSpec&, std::string_view) { return Taken::kMore; },
                Bracketed, &next, &error, &operands),
            OptionsEnd::kMalformed);
  EXPECT_EQ(error, "Option --[size] needs a value");
}

TEST(ReadLongOptions, StopsWhereTakeSaysSo) {
  const Read help = ReadWords({"--quiet", "--help", "--bogus", "in"});
  EXPECT_EQ(help.end, OptionsEnd::kEnough);
  EXPECT_EQ(help.taken, (std::vector<std::string>{"quiet=", "help="}));
  EXPECT_EQ(help.next, 3);

  const Read refused = ReadWords({"--size", "x", "--bogus"}, Taken::kRefused);
  EXPECT_EQ(refused.end, OptionsEnd::kRefused);
  EXPECT_EQ(refused.taken, (std::vector<std::string>{"size=x"}));
  EXPECT_EQ(refused.error, "");
}

TEST(ReadLongOptions, RefusesMalformedOptionsBeforeTakingThem) {
  const struct {
    std::vector<const char*> words;
    std::string error;
    std::vector<std::string> taken;
  } cases[] = {
      {{"--siz=3", "in"}, "Unknown option --[siz]", {}},
      {{"--=3", "in"}, "Unknown option --[]", {}},
      {{"--Quiet"}, "Unknown option --[Quiet]", {}},
      {{"--quiet", "--quiet=", "in"}, "Option --[quiet] takes no value", {"quiet="}},
      {{"--size"}, "Option --[size] needs a value", {}},
  };
  for (const auto& c : cases) {
    const Read read = ReadWords(c.words);
    EXPECT_EQ(read.end, OptionsEnd::kMalformed) << c.error;
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.taken, c.taken) << c.error;
  }
}

TEST(OptionHelpLines, AlignsEachLineOfHelpAtTheColumn) {
  constexpr OptionSpec kHelpTable[] = {
      {"size", "N", 0, "how many\nat most 9"},
      {"quiet", "", 1, "say less"},
      // A head that reaches the column is not cut: its help starts below it.
      {"very-long-name", "VALUE", 2, "first\nsecond"},
  };
  EXPECT_EQ(OptionHelpLines(kHelpTable, 12),
            "  --size=N  how many\n"
            "            at most 9\n"
            "  --quiet   say less\n"
            "  --very-long-name=VALUE\n"
            "            first\n"
            "            second\n");
  EXPECT_EQ(OptionHelpLines({}, 12), "");
}

}  // namespace
}  // namespace jobtools
