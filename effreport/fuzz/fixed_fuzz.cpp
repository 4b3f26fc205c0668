// Fuzzes the row's number formats against snprintf in the C locale: each
// of the six fixed-point forms of the row, FormatFixed<Width, Decimals>,
// against "%*.*f", and FormatInt<9> against "%9d"; and the shortest text
// of CSV and JSON, WriteShortest, against std::to_chars.
//
// Input: two bytes, each picking one of the six forms, then the value's
// source. The rest is tried twice: its first eight bytes as the bits of a
// double (zero-padded), so that every double is reachable, and the whole
// rest as text read by strtod, so that decimal ties such as 0.125 or 2.675
// come up often. The low 32 bits of the first reading are also the integer.
// The output buffer is exactly as long as the formats may write.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "row_format.h"
#include "shortest_double.h"
#include "stdio_reference.h"

namespace {

struct Form {
  int width;
  int decimals;
  char* (*format)(char*, double);
};

constexpr Form kForms[] = {
    {12, 2, effreport::FormatFixed<12, 2>}, {13, 2, effreport::FormatFixed<13, 2>},
    {10, 2, effreport::FormatFixed<10, 2>}, {16, 2, effreport::FormatFixed<16, 2>},
    {15, 2, effreport::FormatFixed<15, 2>}, {7, 5, effreport::FormatFixed<7, 5>},
};

constexpr std::size_t kRoom = effreport::kMaxFixedChars + effreport::kFormatSpill;

void Expect(const std::string& got, const char* want, const char* what) {
  if (got == want) return;
  std::fprintf(stderr, "%s\n  got  |%s|\n  want |%s|\n", what, effreport_fuzz::Escaped(got).c_str(), want);
  std::abort();
}

void Compare(const Form& form, double value) {
  const auto buffer = std::make_unique<char[]>(kRoom);
  const char* end = form.format(buffer.get(), value);
  char want[kRoom];
  std::snprintf(want, sizeof want, "%*.*f", form.width, form.decimals, value);
  char what[96];
  std::snprintf(what, sizeof what, "value %a, width %d, decimals %d", value, form.width, form.decimals);
  Expect(std::string(static_cast<const char*>(buffer.get()), end), want, what);
}

void CompareInt(int value) {
  const auto buffer = std::make_unique<char[]>(11 + effreport::kFormatSpill);
  const char* end = effreport::FormatInt<9>(buffer.get(), value);
  char want[16];
  std::snprintf(want, sizeof want, "%9d", value);
  char what[32];
  std::snprintf(what, sizeof what, "integer %d", value);
  Expect(std::string(static_cast<const char*>(buffer.get()), end), want, what);
}

// The shortest text of CSV and JSON against std::to_chars, in a buffer
// exactly as long as it may write.
void CompareShortest(double value) {
  const auto buffer = std::make_unique<char[]>(effreport::kShortestRoom);
  const char* end = effreport::WriteShortest(buffer.get(), value);
  char want[64];
  *std::to_chars(want, want + sizeof want - 1, value).ptr = '\0';
  char what[48];
  std::snprintf(what, sizeof what, "shortest of %a", value);
  Expect(std::string(static_cast<const char*>(buffer.get()), end), want, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Form& first = kForms[data[0] % std::size(kForms)];
  const Form& second = kForms[data[1] % std::size(kForms)];
  const std::uint8_t* rest = data + 2;
  const std::size_t rest_size = size - 2;

  std::uint64_t bits = 0;
  std::memcpy(&bits, rest, rest_size < sizeof bits ? rest_size : sizeof bits);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  Compare(first, value);
  Compare(second, value);
  CompareShortest(value);
  CompareInt(static_cast<int>(static_cast<std::uint32_t>(bits)));

  const std::string text(reinterpret_cast<const char*>(rest), rest_size);
  value = std::strtod(text.c_str(), nullptr);
  Compare(first, value);
  Compare(second, value);
  CompareShortest(value);
  return 0;
}
