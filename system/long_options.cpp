/*
 * Parses a command line against a table of options, and lays the same table out as help text. The
 * parser moves the caller's *next along argv, looks each name up in the table and hands the entry
 * with its value to the take callback, whose answer decides whether the loop goes on. Errors in
 * form end it before the callback sees that option, but earlier options have already been taken.
 */
#include "long_options.h"

#include <utility>

namespace jobtools {

namespace {

const OptionSpec* FindOption(std::span<const OptionSpec> table, std::string_view name) {
  for (const OptionSpec& option : table) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

OptionsEnd Malformed(std::string message, std::string* error) {
  *error = std::move(message);
  return OptionsEnd::kMalformed;
}

}  // namespace

OptionsEnd ReadLongOptions(int argc, const char* const* argv, std::span<const OptionSpec> table,
                           const TakeOption& take, std::string (*show_name)(std::string_view name), int* next,
                           std::string* error, std::vector<const char*>* operands) {
  *next = 1;
  while (*next < argc) {
    const std::string_view word = argv[*next];
    if (!word.starts_with("--")) {
      if (operands == nullptr) break;
      operands->push_back(argv[(*next)++]);
      continue;
    }
    // Stepped past the option before anything can return, so *next then names the following word.
    ++*next;
    if (word == "--") {
      if (operands != nullptr) {
        operands->insert(operands->end(), argv + *next, argv + argc);
        *next = argc;
      }
      break;
    }
    const auto equals = word.find('=');
    // The word starts with "--", so equals is at least 2 and the subtraction cannot wrap: "--a=b"
    // gives 3 - 2 = 1 character. Without '=', npos takes the rest.
    const std::string_view name = word.substr(2, equals == std::string_view::npos ? equals : equals - 2);
    const OptionSpec* option = FindOption(table, name);
    if (option == nullptr) return Malformed("Unknown option --" + show_name(name), error);
    std::string_view value;
    if (option->value_name.empty()) {
      if (equals != std::string_view::npos) {
        return Malformed("Option --" + show_name(name) + " takes no value", error);
      }
    } else if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (*next < argc) {
      // The value is a view into argv, not a copy.
      value = argv[(*next)++];
    } else {
      return Malformed("Option --" + show_name(name) + " needs a value", error);
    }
    switch (take(*option, value)) {
      case Taken::kMore:
        break;
      case Taken::kEnough:
        return OptionsEnd::kEnough;
      case Taken::kRefused:
        return OptionsEnd::kRefused;
    }
  }
  return OptionsEnd::kOperands;
}

std::string OptionHelpLines(std::span<const OptionSpec> table, std::size_t column) {
  std::string text;
  for (const OptionSpec& option : table) {
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string
    // as an overlapping copy (-Wrestrict, a false positive).
    std::string head = "  --";
    head += option.name;
    if (!option.value_name.empty()) {
      head += '=';
      head += option.value_name;
    }
    // Equality counts too, as no blank would be left between head and help.
    if (head.size() >= column) {
      text += head;
      text += '\n';
      head.clear();
    }
    // Only ever pads: a head of 14 characters gets 6 blanks for column 20.
    head.resize(column, ' ');
    std::string_view help = option.help;
    while (!help.empty()) {
      const auto end = help.find('\n');
      text += head;
      text += help.substr(0, end);
      text += '\n';
      // A final line feed leaves nothing here, so no empty line is added.
      help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
      head.assign(column, ' ');
    }
  }
  return text;
}

}  // namespace jobtools
