#include "report.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "job_line.h"
#include "parsable.h"
#include "row_format.h"

namespace effreport {
namespace {

constexpr std::size_t kPieceChars = 1023;
constexpr std::size_t kInputBlock = 256 * 1024;
// Rows are gathered into blocks of this size; a longer one (a parsable
// line's JobID as long as its line, a User from another line) goes alone.
constexpr std::size_t kOutputBlock = 256 * 1024;

// The input, read a block at a time into one buffer that is reused; nothing
// is allocated per line.
struct Input {
  const ReadInput& read;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kInputBlock);
  char* begin = buffer.get();
  char* end = buffer.get();
  bool at_end = false;
  bool failed = false;  // a read failed; at_end is set too
  // For NextLine, the first NUL byte in [begin, end), or end when there is
  // none: looked for once per block and after each NUL, not once per line;
  // nullptr until looked for.
  const char* nul = nullptr;
};

// Moves what is left of the block to the buffer's start and reads more
// after it; at the end of the input, or after a failed read, sets at_end.
void Refill(Input& in) {
  const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
  std::memmove(in.buffer.get(), in.begin, available);
  in.begin = in.buffer.get();
  in.end = in.begin + available;
  const std::size_t got = in.read(in.end, kInputBlock - available);
  if (got == kReadFailed) {
    in.failed = true;
    in.at_end = true;
    return;
  }
  if (got == 0) in.at_end = true;
  in.end += got;
  in.nul = nullptr;
}

enum class LineRead { kLine, kEnd, kTooLong };

struct Line {
  std::string_view bytes;                    // its line feed included, if it has one
  std::size_t nul = std::string_view::npos;  // where its first NUL byte is, if it has one
  bool line_feed = false;
};

// The next line: its bytes up to and including its line feed; when none
// comes within `limit` bytes, with `cut` the first `limit` bytes, without
// it kTooLong; the last line may lack a line feed. A line that a failed
// read cut short is not taken.
LineRead NextLine(Input& in, std::size_t limit, bool cut, Line& line) {
  for (;;) {
    if (in.nul == nullptr) {
      const void* nul = std::memchr(in.begin, '\0', static_cast<std::size_t>(in.end - in.begin));
      in.nul = nul != nullptr ? static_cast<const char*>(nul) : in.end;
    }
    const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
    const char* line_feed =
        static_cast<const char*>(std::memchr(in.begin, '\n', available < limit ? available : limit));
    std::size_t length = 0;
    if (line_feed != nullptr) {
      length = static_cast<std::size_t>(line_feed - in.begin) + 1;
    } else if (cut && available >= limit) {
      length = limit;
    } else if (in.at_end) {
      if (available == 0 || in.failed) return LineRead::kEnd;
      length = available;
    } else if (available >= limit) {
      return LineRead::kTooLong;
    } else {
      Refill(in);
      continue;
    }
    line.bytes = std::string_view(in.begin, length);
    line.nul =
        in.nul < in.begin + length ? static_cast<std::size_t>(in.nul - in.begin) : std::string_view::npos;
    line.line_feed = line_feed != nullptr;
    in.begin += length;
    if (in.nul < in.begin) in.nul = nullptr;
    return LineRead::kLine;
  }
}

// A line without its line end, "\n" or "\r\n".
std::string_view Stripped(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

struct ReportWriter {
  const WriteOutput& to_stdout;
  const WriteOutput& to_file;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kOutputBlock);
  char* end = buffer.get();
};

std::size_t Room(const ReportWriter& out) {
  return kOutputBlock - static_cast<std::size_t>(out.end - out.buffer.get());
}

void Flush(ReportWriter& out) {
  const std::string_view bytes(out.buffer.get(), static_cast<std::size_t>(out.end - out.buffer.get()));
  if (bytes.empty()) return;
  if (out.to_file) out.to_file(bytes);
  out.to_stdout(bytes);
  out.end = out.buffer.get();
}

void Append(ReportWriter& out, std::string_view text) {
  if (text.size() > Room(out)) Flush(out);
  if (text.size() > kOutputBlock) {
    if (out.to_file) out.to_file(text);
    out.to_stdout(text);
    return;
  }
  std::memcpy(out.end, text.data(), text.size());
  out.end += text.size();
}

// AppendRow's way when the block lacks room: the block goes out first, and
// a row longer than a whole block goes out on its own.
[[gnu::noinline]] void AppendRowToFullBlock(ReportWriter& out, const JobRecord& record) {
  Flush(out);
  if (ReportRowMaxChars(record) > kOutputBlock) {
    std::string row(ReportRowMaxChars(record), '\0');
    row.resize(static_cast<std::size_t>(FormatReportRow(row.data(), record) - row.data()));
    Append(out, row);
    return;
  }
  out.end = FormatReportRow(out.end, record);
}

// Adds the row for `record`, formatted in place when the block has room
// for the longest it can be.
void AppendRow(ReportWriter& out, const JobRecord& record) {
  if (ReportRowMaxChars(record) > Room(out)) [[unlikely]] {
    AppendRowToFullBlock(out, record);
    return;
  }
  out.end = FormatReportRow(out.end, record);
}

// The two layouts, each reading the next line of the input into a record:
// none at the end of the input.

struct FixedWidthLayout {
  static bool Unfinished(std::string*) { return false; }

  std::optional<LineResult> Next(Input& in, JobRecord* record, std::string* err) {
    for (;;) {
      // Pieces of at most kPieceChars, found and read in one pass; one that
      // a failed read cut short is not taken.
      const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
      if (available != 0) {
        const bool whole = available >= kPieceChars || (in.at_end && !in.failed);
        const JobPiece piece =
            ReadJobPiece(std::string_view(in.begin, available < kPieceChars ? available : kPieceChars), whole,
                         record, err);
        if (piece.length != 0) {
          in.begin += piece.length;
          return piece.result;
        }
      }
      if (in.at_end) return std::nullopt;
      Refill(in);
    }
  }
};

struct ParsableLayout {
  const ParsableColumns& columns;
  CurrentJob job;
  bool any_row = false;

  // At the end of the listing: true, with its message, when it has job
  // lines and yet gave no row.
  bool Unfinished(std::string* err) const {
    if (!job.known || any_row) return false;
    *err = kJobLinesOnly;
    return true;
  }

  std::optional<LineResult> Next(Input& in, JobRecord* record, std::string* err) {
    Line line;
    switch (NextLine(in, kInputBlock, false, line)) {
      case LineRead::kEnd:
        return std::nullopt;
      case LineRead::kTooLong:
        *err = "Line longer than " + std::to_string(kInputBlock - 1) + " characters";
        return LineResult::kFailed;
      case LineRead::kLine:
        break;
    }
    const std::string_view text = Stripped(line.bytes);
    if (line.nul != std::string_view::npos || !line.line_feed) {
      // sacct writes no NUL and ends every line with a line feed: either
      // is damage (a listing cut short, a corrupted file).
      *err = DamagedLineMessage(text, line.nul);
      return LineResult::kFailed;
    }
    if (text.empty()) return LineResult::kNoRow;
    const LineResult result = ReadParsableLine(columns, &job, text, record, err);
    any_row |= result == LineResult::kRow;
    return result;
  }
};

// The report's title line and a row for each line of the input that gives
// one, up to the first that fails.
template <class Layout>
int ReportRows(Input& in, Layout& layout, const WriteOutput& to_stdout, const WriteOutput& to_file) {
  ReportWriter out{to_stdout, to_file};
  Append(out, kReportTitle);
  Append(out, "\n");
  JobRecord record;
  std::string err;
  for (std::optional<LineResult> got; (got = layout.Next(in, &record, &err));) {
    if (*got == LineResult::kNoRow) continue;
    if (*got == LineResult::kFailed) {
      Append(out, err);
      Flush(out);
      return kExitFailure;
    }
    AppendRow(out, record);
  }
  if (!in.failed && layout.Unfinished(&err)) {
    Append(out, err);
    Flush(out);
    return kExitFailure;
  }
  Flush(out);
  return in.failed ? kExitFailure : kExitSuccess;
}

void ReportBadHeader(const WriteOutput& to_stdout, std::string_view actual) {
  std::string message = "Bad header!\nExpected |";
  // "Acutal" is spelled so on purpose: scripts that read this message match
  // the text as the tool has always printed it.
  message.append(kColumnTitles).append("|\nAcutal   |").append(actual).append("|\n");
  to_stdout(message);
}

}  // namespace

int RunReport(const ReadInput& read, const WriteOutput& to_stdout, const WriteOutput& to_file) {
  Input in{read};
  Line first;
  const bool have_header = NextLine(in, kPieceChars, true, first) == LineRead::kLine;
  if (in.failed) return kExitFailure;
  if (!have_header) {
    ReportBadHeader(to_stdout, std::string_view());
    return kExitFailure;
  }
  const std::string_view piece = first.bytes.substr(0, first.nul);
  if (piece.starts_with(kColumnTitles)) {
    FixedWidthLayout layout;
    return ReportRows(in, layout, to_stdout, to_file);
  }

  // Not the fixed-width listing: the first line, read whole, may name the
  // columns of a parsable listing.
  const std::string first_piece(piece);
  in.begin = in.buffer.get() + (first.bytes.data() - in.buffer.get());  // the piece is still there
  in.nul = nullptr;
  Line line;
  const bool whole = NextLine(in, kInputBlock, false, line) == LineRead::kLine;
  if (in.failed) return kExitFailure;
  const std::string_view titles = whole ? Stripped(line.bytes).substr(0, line.nul) : std::string_view();
  const std::optional<ParsableColumns> columns = whole ? ReadParsableTitles(titles) : std::nullopt;
  if (columns) {
    ParsableLayout layout{*columns, {}};
    return ReportRows(in, layout, to_stdout, to_file);
  }
  if (titles.find('|') != std::string_view::npos) {
    // Meant for a parsable listing: its own needs are what helps, not the
    // fixed-width listing's titles.
    to_stdout("Bad header!\n" + ParsableTitlesProblem(titles));
    return kExitFailure;
  }
  ReportBadHeader(to_stdout, first_piece);
  return kExitFailure;
}

}  // namespace effreport
