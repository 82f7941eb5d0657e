// The shortest number text by trial divisions (see the header).
#include "support/shortest_number_reference.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "export/record_text.h"

namespace kestul::testsupport {

using exporting::kShortestNumberMax;

char* WriteShortestNumberByTrials(char* out, double value) {
  if (value == 0.0) {  // "-0" would read back equal but says nothing a dashboard wants
    *out = '0';
    return out + 1;
  }
  // Most telemetry values are whole numbers or have a few decimals (x * 0.01). For such a
  // value v, the integer m = v * 10^d for the smallest d with m / 10^d == v in double
  // arithmetic gives the text: the division is correctly rounded, as is reading the text back,
  // so both give v; and no text with fewer decimals reads back to v, or a smaller d would have
  // matched. Written without exponent, which makes "1000000" rather than "1e+06".
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
  const double magnitude = value < 0 ? -value : value;
  for (int d = 0; d < 5; ++d) {
    const double scaled = magnitude * kPowers[d];
    if (!(scaled < 9007199254740992.0)) break;  // 2^53: m must be exact
    const auto m = static_cast<std::uint64_t>(scaled + 0.5);
    if (static_cast<double>(m) / kPowers[d] != magnitude) continue;
    if (value < 0) *out++ = '-';
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, m).ptr;
    const auto length = static_cast<int>(end - digits);
    if (d == 0) {
      std::memcpy(out, digits, static_cast<std::size_t>(length));
      return out + length;
    }
    if (length <= d) {  // 0.0xyz
      *out++ = '0';
      *out++ = '.';
      for (int i = length; i < d; ++i) *out++ = '0';
      std::memcpy(out, digits, static_cast<std::size_t>(length));
      return out + length;
    }
    std::memcpy(out, digits, static_cast<std::size_t>(length - d));
    out += length - d;
    *out++ = '.';
    std::memcpy(out, digits + length - d, static_cast<std::size_t>(d));
    return out + d;
  }
  return std::to_chars(out, out + kShortestNumberMax, value).ptr;
}

}  // namespace kestul::testsupport
