/*
 * Turns any text into one literal shell word or one literal sed pattern, byte by byte. Text inside
 * a sed command needs both: SedLiteral first, then shell quoting around the whole script.
 */
#include "shell_text.h"

namespace wallprobe {

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes the word, adds an escaped
      // quote and reopens: n'1 becomes 'n'\''1'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string SedLiteral(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    switch (c) {
      case '\\':
      case '.':
      case '[':
      case '*':
      case '^':
      case '$':
      case '/':
        pattern += '\\';
        pattern += c;
        break;
      case '\n':
        pattern += "\\n";
        break;
      default:
        pattern += c;
    }
  }
  return pattern;
}

}  // namespace wallprobe
