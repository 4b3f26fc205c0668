#pragma once

#include <string>
#include <string_view>

namespace wallprobe {

// `text` as one literal word for the POSIX shell: in single quotes, each
// single quote inside written as '\''. The empty text becomes ''.
std::string ShellQuote(std::string_view text);

// `text` as a sed basic regular expression that matches exactly that text,
// for use between the slashes of an s command. The BRE special characters
// \ . [ * ^ $ and the slash get a backslash; ] needs none, since no bracket
// expression can open. A line feed becomes \n, which keeps the sed command
// on one line and matches only a line feed.
std::string SedLiteral(std::string_view text);

}  // namespace wallprobe
