#include "report.h"

#include <optional>
#include <string>

#include "job_line.h"
#include "job_views.h"
#include "line_input.h"
#include "listing_layout.h"
#include "parsable.h"
#include "report_output.h"
#include "writers.h"

namespace effreport {
namespace {

// Ends the report with `message` after the rows before it.
int Fail(ReportWriter& out, std::string_view message) {
  EndWith(out, message);
  return kExitFailure;
}

// True for the usual report: the table per step, nothing else asked.
bool IsUsualReport(const ReportOptions& options) {
  return options.format == Format::kTable && !options.jobs && !options.summary && options.sort.empty() &&
         options.top == 0;
}

// The report's title line and a row for each line of the input that gives
// one, up to the first that fails: the usual report, on its own path. A
// step whose State is not final, or without a memory sample, gives no row.
template <ListingLayout Layout>
int ReportRows(Input& in, Layout& layout, ReportWriter& out, LeftOut& left) {
  std::string title;
  WriteHeader(Format::kTable, {}, &title);
  Append(out, title);
  JobRecord record;
  std::string err;
  for (std::optional<LineResult> got; (got = layout.Next(in, &record, &err));) {
    if (*got == LineResult::kNoRow) continue;
    if (*got == LineResult::kFailed) return Fail(out, err);
    if (*got == LineResult::kStep) [[unlikely]] {
      left.AddStepWithoutRow(layout.HasState(), record.state);
      continue;
    }
    if (layout.HasState() && !IsFinalState(record.state)) [[unlikely]] {
      left.Add(record.state, left.steps);
      continue;
    }
    AppendRow(out, record);
  }
  if (!in.failed && layout.Unfinished(&err)) return Fail(out, err);
  Flush(out);
  return in.failed ? kExitFailure : kExitSuccess;
}

// The rows of any other options, then the summaries (job_views.h).
template <ListingLayout Layout>
int ReportViews(Input& in, Layout& layout, const ReportOptions& options, const ExtraColumns& listed,
                ReportWriter& out, LeftOut& left) {
  layout.job_lines = options.jobs || options.summary;
  JobViews views(options, listed, layout.HasState(), layout.job, out, left);
  JobRecord record;
  std::string err;
  for (std::optional<LineResult> got; (got = layout.Next(in, &record, &err));) {
    if (*got == LineResult::kNoRow) continue;
    if (*got == LineResult::kFailed || !views.Take(*got, record, &err)) {
      views.WriteHeldRows();
      return Fail(out, err);
    }
  }
  if (in.failed) {
    views.WriteHeldRows();
    Flush(out);
    return kExitFailure;
  }
  if (layout.Unfinished(&err)) {
    views.WriteHeldRows();
    return Fail(out, err);
  }
  if (!views.Finish(&err)) {
    views.WriteHeldRows();
    return Fail(out, err);
  }
  Flush(out);
  return kExitSuccess;
}

// The usual report on its own path; any other through ReportViews. The
// note on what was left out goes to `note`.
template <ListingLayout Layout>
int Report(Input& in, Layout& layout, const ReportOptions& options, const ExtraColumns& extras,
           const WriteOutput& to_stdout, const WriteOutput& to_file, std::string* note) {
  ReportWriter out{to_stdout, to_file};
  LeftOut left;
  const int status = IsUsualReport(options) ? ReportRows(in, layout, out, left)
                                            : ReportViews(in, layout, options, extras, out, left);
  if (status == kExitSuccess && note != nullptr) *note = NoteOf(left);
  return status;
}

void ReportBadHeader(const WriteOutput& to_stdout, std::string_view actual) {
  std::string message = "Bad header!\nExpected |";
  // "Acutal" is spelled so on purpose: scripts that read this message match
  // the text as the tool has always printed it.
  message.append(kColumnTitles).append("|\nAcutal   |").append(actual).append("|\n");
  to_stdout(message);
}

}  // namespace

int RunReport(const ReadInput& read, const WriteOutput& to_stdout, const WriteOutput& to_file,
              const ReportOptions& options, std::string* note) {
  // The first line tells the form of the listing: read first as a piece of
  // the fixed-width listing, then, when it is not its title line, read again
  // whole as a parsable listing's titles.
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
    return Report(in, layout, options, ExtraColumns{}, to_stdout, to_file, note);
  }

  const std::string first_piece(piece);
  Rewind(in, first.bytes.data());
  Line line;
  const bool whole = NextLine(in, kInputBlock, false, line) == LineRead::kLine;
  if (in.failed) return kExitFailure;
  const std::string_view titles = whole ? Stripped(line.bytes).substr(0, line.nul) : std::string_view();
  const std::optional<ParsableColumns> columns = whole ? ReadParsableTitles(titles) : std::nullopt;
  if (columns) {
    // The GPU figures are read for the views that show them.
    ParsableColumns read = *columns;
    read.gpu_figures = read.has_alloc_tres && !IsUsualReport(options);
    ParsableLayout layout{read, {}};
    ExtraColumns extras{columns->has_state, columns->has_timelimit, columns->has_job_name};
    extras.gpus = columns->has_alloc_tres;
    return Report(in, layout, options, extras, to_stdout, to_file, note);
  }
  ReportBadHeader(to_stdout, first_piece);
  // Meant for a parsable listing: what its first line needs follows the
  // lines that scripts match.
  if (titles.find('|') != std::string_view::npos) to_stdout(ParsableTitlesProblem(titles));
  return kExitFailure;
}

}  // namespace effreport
