#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wallprobe {

// What the commands of a query leave in its temporary file, read back: the
// clock's date-time, the converted epoch seconds, and the scheduler's answer.

// The first run of characters other than white space (blank, tab, line
// feed, vertical tab, form feed, carriage return); empty when there is none.
std::string FirstWord(std::string_view text);

// A signed decimal integer at the start of `text`, white space before it
// skipped; nothing when no digit follows. Saturates at the 64-bit limits.
std::optional<std::int64_t> ReadNumber(std::string_view text);

// Whether `word` is a date-time in the scheduler's standard form (and the
// clock's): YYYY-MM-DDThh:mm:ss, the year of four or more digits.
bool IsDateTime(std::string_view word);

// `text` fit to be quoted in a one-line message: white space as blanks,
// every other byte that is not printable ASCII (controls, DEL, bytes of
// 0x80 and above) written as \xHH.
std::string Printable(std::string_view text);

// The first line of `text` that holds more than white space, trimmed, at
// most 200 bytes of it, Printable; empty when there is none.
std::string FirstLine(std::string_view text);

enum class AnswerKind {
  kStart,      // `start` is the date-time the job would start at
  kNotPlaced,  // the request cannot be placed (too large, too long, policy)
  kNotJudged,  // the scheduler could not judge the request (unreachable, unknown name)
  kNone,       // neither a start time nor an allocation failure
};

struct SchedAnswer {
  AnswerKind kind = AnswerKind::kNone;
  std::string start;
};

// Reads the scheduler's answer, as the pipeline left it: the first line that
// begins with a date-time (a start) or whose first word contains
// "allocation" (an allocation failure) decides, wherever it stands; warnings
// before it are passed over. An allocation failure names a reason, which
// says whether the request could not be judged at all or cannot be placed;
// reasons not known to be of the first kind are taken as the second.
SchedAnswer ReadSchedAnswer(std::string_view text);

}  // namespace wallprobe
