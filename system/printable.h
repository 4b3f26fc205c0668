// Text fit to be quoted in a one-line message on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace jobtools {

// `text` fit to be quoted in a one-line message: white space (blank, tab,
// line feed, vertical tab, form feed, carriage return) as blanks, every
// other byte that is not printable ASCII (controls, DEL, bytes of 0x80 and
// above) written as \xHH, so that no byte of it can move the cursor or
// send the terminal a command.
std::string Printable(std::string_view text);

}  // namespace jobtools
