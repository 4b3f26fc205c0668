/*
 * Gathers the report's text in a block and hands it to the outputs when room runs out or the
 * report ends.
 */
#include "report_output.h"

#include <cstring>

namespace effreport {

void Flush(ReportWriter& out) {
  const std::string_view bytes(out.buffer.get(), static_cast<std::size_t>(out.end - out.buffer.get()));
  if (bytes.empty()) return;
  if (out.to_file) out.to_file(bytes);
  out.to_stdout(bytes);
  out.end = out.buffer.get();
}

void Append(ReportWriter& out, std::string_view text) {
  if (text.size() > Room(out)) Flush(out);
  // Such text never fits, so the flush above has run and the order is kept.
  if (text.size() > kOutputBlock) {
    if (out.to_file) out.to_file(text);
    out.to_stdout(text);
    return;
  }
  std::memcpy(out.end, text.data(), text.size());
  out.end += text.size();
}

void EndWith(ReportWriter& out, std::string_view message) {
  Append(out, message);
  Flush(out);
}

}  // namespace effreport
