// The report row of a record as a string, for the tests and fuzzers.
#pragma once

#include <string>

#include "row_format.h"

namespace effreport {

inline std::string RowText(const JobRecord& record) {
  std::string text(ReportRowMaxChars(record), '\0');
  text.resize(static_cast<std::size_t>(FormatReportRow(text.data(), record) - text.data()));
  return text;
}

}  // namespace effreport
