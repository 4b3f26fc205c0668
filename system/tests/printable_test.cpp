/*
 * Checks that Printable turns each white-space character into one blank and other bytes outside
 * printable ASCII into \xHH.
 */
#include "printable.h"

#include <gtest/gtest.h>

#include <string>

namespace jobtools {
namespace {

TEST(Printable, EscapesEveryByteThatIsNotPrintableAscii) {
  const struct {
    // A std::string can hold the NUL case whole, given its length of 11.
    std::string text;
    std::string printable;
  } cases[] = {
      {"", ""},
      {"plain text, ~!|", "plain text, ~!|"},
      {"a\tb\vc\fd\re\nf", "a b c d e f"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\x1b]0;pwned\a", "\\x1b]0;pwned\\x07"},
      {std::string("nul\0here\x01\x1f\x7f", 11), "nul\\x00here\\x01\\x1f\\x7f"},
      {"caf\xc3\xa9 \xff\x80", "caf\\xc3\\xa9 \\xff\\x80"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.printable) << c.printable;
}

}  // namespace
}  // namespace jobtools
