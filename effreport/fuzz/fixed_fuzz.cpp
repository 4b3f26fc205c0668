// Fuzzes FormatFixed against snprintf("%*.*f") in the C locale.
//
// Input: a width byte (reduced into its allowed range), a byte whose parity
// picks 2 or 5 decimals,
// then the value's source. The rest is tried twice: its first eight bytes as
// the bits of a double (zero-padded), so that every double is reachable, and
// the whole rest as text read by strtod, so that decimal ties such as 0.125
// or 2.675 come up often. The output buffer is exactly kMaxFixedChars long.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fixed_format.h"
#include "stdio_reference.h"

namespace {

void Compare(double value, int width, int decimals) {
  const auto buffer = std::make_unique<char[]>(effreport::kMaxFixedChars);
  const char* end = decimals == 2 ? effreport::FormatFixed<2>(buffer.get(), value, width)
                                  : effreport::FormatFixed<5>(buffer.get(), value, width);
  const std::string got(static_cast<const char*>(buffer.get()), end);

  char want[effreport::kMaxFixedChars + 1];
  const int n = std::snprintf(want, sizeof want, "%*.*f", width, decimals, value);
  if (n >= 0 && got == std::string(want, static_cast<std::size_t>(n))) return;
  std::fprintf(stderr, "value %a, width %d, decimals %d\n  got  |%s|\n  want |%s|\n", value, width, decimals,
               effreport_fuzz::Escaped(got).c_str(), want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = data[0] % (effreport::kMaxFixedWidth + 1);
  const int decimals = data[1] % 2 == 0 ? 2 : 5;
  const std::uint8_t* rest = data + 2;
  const std::size_t rest_size = size - 2;

  std::uint64_t bits = 0;
  std::memcpy(&bits, rest, rest_size < sizeof bits ? rest_size : sizeof bits);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  Compare(value, width, decimals);

  const std::string text(reinterpret_cast<const char*>(rest), rest_size);
  Compare(std::strtod(text.c_str(), nullptr), width, decimals);
  return 0;
}
