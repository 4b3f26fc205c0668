// GNU long options, read from a command line by a tool's table and laid out for its help.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jobtools {

// One option of a tool's table.
struct OptionSpec {
  std::string_view name;        // without the leading "--"
  std::string_view value_name;  // what its value is called; empty when it takes none
  int id;                       // the tool's own name for it
  std::string_view help;        // one or more lines, split by '\n'
};

// What a tool's take() made of an option.
enum class Taken {
  kMore,     // taken; the reading goes on
  kEnough,   // taken, and nothing after it is wanted (--help, --version)
  kRefused,  // the value is refused, and take() has said why
};

// Where the reading of the options stopped.
enum class OptionsEnd {
  kOperands,   // at the operands, argv[*next] on
  kEnough,     // take() said kEnough; argv[*next] is the word after that option
  kRefused,    // take() said kRefused
  kMalformed,  // an option that is not in the table, or without the value it needs, or with one
               // it does not take; the message, without a line feed, in *error
};

// Receives each option read, in order: its entry in the table and its value
// (empty for one that takes none).
using TakeOption = std::function<Taken(const OptionSpec& option, std::string_view value)>;

// Reads the options that begin argv[1..]: --name=VALUE, or --name VALUE for
// an option that takes a value (the next word whatever it is). "--" ends
// them and is passed over; so does the first word that does not begin with
// "--" ("-" among them), which is left as the first operand. The messages:
// "Unknown option --NAME", "Option --NAME takes no value", "Option --NAME
// needs a value", NAME as show_name gives it.
// With `operands`, options are read wherever they stand, as GNU tools read
// them: each word that does not begin with "--" is added to *operands and
// the reading goes on, until "--", after which every word is an operand;
// on kOperands, *next is then argc.
OptionsEnd ReadLongOptions(int argc, const char* const* argv, std::span<const OptionSpec> table,
                           const TakeOption& take, std::string (*show_name)(std::string_view name), int* next,
                           std::string* error, std::vector<const char*>* operands = nullptr);

// The table for a help text: per option "  --name=VALUE" padded to `column`,
// then the first line of its help, and each further line indented to
// `column`; one that reaches the column has its help start on the next line.
std::string OptionHelpLines(std::span<const OptionSpec> table, std::size_t column);

}  // namespace jobtools
