#include "report_run.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "line_parse.h"
#include "report_format.h"
#include "sacct_listing.h"

namespace effreport {
namespace {

constexpr std::size_t kPieceChars = 1023;
constexpr std::size_t kInputBlock = 256 * 1024;
// Rows are gathered into blocks of this size. A row of the documented layout
// comes from one piece and is far shorter; one of a parsable listing may be
// longer (a JobID as long as its line, a User from another line) and then
// goes out on its own.
constexpr std::size_t kOutputBlock = 256 * 1024;

// Cuts the input into pieces; the buffer is reused, nothing is allocated
// per piece.
struct PieceReader {
  const ReadInput& read;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kInputBlock);
  char* begin = buffer.get();
  char* end = buffer.get();
  bool at_end = false;
  bool failed = false;  // a read failed; at_end is set too
  // The first NUL byte in [begin, end), or end when there is none: looked
  // for once per block and after each NUL, not once per piece.
  const char* nul = buffer.get();
};

const char* FindNul(const char* begin, const char* end) {
  const void* nul = std::memchr(begin, '\0', static_cast<std::size_t>(end - begin));
  return nul != nullptr ? static_cast<const char*>(nul) : end;
}

// Moves what is left of the block to the buffer's start and reads more
// after it; at the end of the input, or after a failed read, sets at_end.
void Refill(PieceReader& in) {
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
  in.nul = FindNul(in.begin, in.end);
}

// Sets `piece` to the next piece's text; false when the input is exhausted.
bool NextPiece(PieceReader& in, std::string_view& piece) {
  for (;;) {
    const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
    const std::size_t window = available < kPieceChars ? available : kPieceChars;
    const char* line_feed = static_cast<const char*>(std::memchr(in.begin, '\n', window));
    std::size_t length = 0;
    if (line_feed != nullptr) {
      length = static_cast<std::size_t>(line_feed - in.begin) + 1;
    } else if (available >= kPieceChars || (in.at_end && !in.failed && available > 0)) {
      length = window;
    } else if (in.at_end) {
      return false;
    } else {
      Refill(in);
      continue;
    }
    const char* const piece_end = in.begin + length;
    piece = std::string_view(in.begin,
                             static_cast<std::size_t>((in.nul < piece_end ? in.nul : piece_end) - in.begin));
    in.begin += length;
    if (in.nul < in.begin) in.nul = FindNul(in.begin, in.end);
    return true;
  }
}

// The parsable listing is read in whole lines, of any length up to the
// input block, with the steps of NextPiece.
enum class LineRead { kLine, kEnd, kTooLong };

struct Line {
  std::string_view text;                     // without its line end ("\n" or "\r\n")
  std::size_t nul = std::string_view::npos;  // where its first NUL byte is, if it has one
  bool line_feed = true;                     // false for a last line that ends without one
};

// Sets `line` to the next line. A line that a failed read cut short is not
// taken.
LineRead NextLine(PieceReader& in, Line& line) {
  for (;;) {
    const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
    const char* line_feed = static_cast<const char*>(std::memchr(in.begin, '\n', available));
    std::size_t length = 0;
    if (line_feed != nullptr) {
      length = static_cast<std::size_t>(line_feed - in.begin) + 1;
    } else if (in.at_end) {
      if (available == 0 || in.failed) return LineRead::kEnd;
      length = available;
    } else if (available == kInputBlock) {
      return LineRead::kTooLong;
    } else {
      Refill(in);
      continue;
    }
    line.text = std::string_view(in.begin, length);
    line.nul =
        in.nul < in.begin + length ? static_cast<std::size_t>(in.nul - in.begin) : std::string_view::npos;
    line.line_feed = line_feed != nullptr;
    in.begin += length;
    if (in.nul < in.begin) in.nul = FindNul(in.begin, in.end);
    if (line.text.ends_with('\n')) line.text.remove_suffix(1);
    if (line.text.ends_with('\r')) line.text.remove_suffix(1);
    return LineRead::kLine;
  }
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
inline void AppendRow(ReportWriter& out, const JobRecord& record) {
  if (ReportRowMaxChars(record) > Room(out)) [[unlikely]] {
    AppendRowToFullBlock(out, record);
    return;
  }
  out.end = FormatReportRow(out.end, record);
}

void ReportBadHeader(const WriteOutput& to_stdout, std::string_view actual) {
  std::string message = "Bad header!\nExpected |";
  // "Acutal" is spelled so on purpose: scripts that read this message match
  // the text as the tool has always printed it.
  message.append(kColumnTitles).append("|\nAcutal   |").append(actual).append("|\n");
  to_stdout(message);
}

// The report of a parsable listing, from the line after its titles on.
int ReportParsable(PieceReader& in, const ParsableColumns& columns, ReportWriter& out) {
  CurrentJob job;
  Line line;
  for (;;) {
    const LineRead got = NextLine(in, line);
    if (got == LineRead::kEnd) break;
    ParsableLineResult parsed;
    if (got == LineRead::kTooLong) {
      parsed.kind = ParsableLineResult::Kind::kFailure;
      parsed.failure = "Line longer than " + std::to_string(kInputBlock - 1) + " characters";
    } else if (line.nul != std::string_view::npos || !line.line_feed) {
      // sacct writes no NUL and ends every line with a line feed: either
      // is damage (a listing cut short, a corrupted file).
      parsed.kind = ParsableLineResult::Kind::kFailure;
      parsed.failure = DamagedLineMessage(line.text, line.nul);
    } else if (!line.text.empty()) {
      parsed = ParseParsableLine(columns, job, line.text);
    }
    if (parsed.kind == ParsableLineResult::Kind::kFailure) {
      Append(out, parsed.failure);
      Flush(out);
      return kExitFailure;
    }
    if (parsed.kind == ParsableLineResult::Kind::kNoRow) continue;
    AppendRow(out, parsed.record);
  }
  Flush(out);
  return in.failed ? kExitFailure : kExitSuccess;
}

}  // namespace

int RunReport(const ReadInput& read, const WriteOutput& to_stdout, const WriteOutput& to_file) {
  PieceReader in{read};
  std::string_view piece;
  const bool have_header = NextPiece(in, piece);
  if (in.failed) return kExitFailure;
  if (have_header && !piece.starts_with(kColumnTitles)) {
    // Not the documented layout: the first line, read whole, may name the
    // columns of a parsable listing.
    const std::string first_piece(piece);
    in.begin = in.buffer.get() + (piece.data() - in.buffer.get());  // the piece is still there
    in.nul = FindNul(in.begin, in.end);
    Line line;
    const bool whole = NextLine(in, line) == LineRead::kLine;
    if (in.failed) return kExitFailure;
    const std::string_view titles = whole ? line.text.substr(0, line.nul) : std::string_view();
    const std::optional<ParsableColumns> columns = whole ? ReadParsableTitles(titles) : std::nullopt;
    if (columns) {
      ReportWriter out{to_stdout, to_file};
      Append(out, kReportTitle);
      Append(out, "\n");
      return ReportParsable(in, *columns, out);
    }
    if (titles.find('|') != std::string_view::npos) {
      // Meant for a parsable listing: its own needs are what helps, not
      // the documented layout's titles.
      to_stdout("Bad header!\n" + ParsableTitlesProblem(titles));
      return kExitFailure;
    }
    ReportBadHeader(to_stdout, first_piece);
    return kExitFailure;
  }
  if (!have_header) {
    ReportBadHeader(to_stdout, std::string_view());
    return kExitFailure;
  }

  ReportWriter out{to_stdout, to_file};
  Append(out, kReportTitle);
  Append(out, "\n");
  JobLineResult parsed;
  while (NextPiece(in, piece)) {
    if (!ReadJobLine(piece, parsed)) continue;
    if (!parsed.ok) {
      Append(out, parsed.failure);
      Flush(out);
      return kExitFailure;
    }
    AppendRow(out, parsed.record);
  }
  Flush(out);
  return in.failed ? kExitFailure : kExitSuccess;
}

}  // namespace effreport
