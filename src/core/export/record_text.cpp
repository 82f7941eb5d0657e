// Shared texts of the dashboard formats.
#include "export/record_text.h"

#include <charconv>
#include <cstring>

namespace kestul::exporting {
std::string_view SourceKindName(SourceKind kind) {
  switch (kind) {
    case SourceKind::kKissFile:
      return "kiss";
    case SourceKind::kSatnogsFile:
      return "satnogs";
    case SourceKind::kLive:
      return "live";
  }
  return "kiss";
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    unsigned codePoint = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      codePoint = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      codePoint = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
    }
    if ((extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000) ||
        codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

char* WriteUtf8(char* out, std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8OrLatin1 && IsValidUtf8(text)) {
    if (text.empty()) return out;  // no data to copy, maybe not even a pointer
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      *out++ = ch;
    } else {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// Writes m / 10^d (d <= 4) with exactly d decimals after ".", or without a point for d = 0.
char* WriteDecimals(char* out, std::uint64_t m, int d) {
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

// 2^36: below it two texts of at most four decimals lie 1e-4 apart or more, while the doubles
// that read back to one value lie within 2^-17 of it, so at most one such text reads back to
// a value, and m = round(value * 10^4) is exact enough to find it (value * 10^4 < 2^50).
constexpr double kFourDecimalsExact = 68719476736.0;

}  // namespace

char* WriteShortestNumber(char* out, double value) {
  if (value == 0.0) {  // "-0" would read back equal but says nothing a dashboard wants
    *out = '0';
    return out + 1;
  }
  // Most telemetry values are whole numbers or have a few decimals (x * 0.01). For such a
  // value v, the integer m = v * 10^d for the smallest d with m / 10^d == v in double
  // arithmetic gives the text: the division is correctly rounded, as is reading the text back,
  // so both give v; and no text with fewer decimals reads back to v, or a smaller d would have
  // matched. Written without exponent, which makes "1000000" rather than "1e+06".
  const double magnitude = value < 0 ? -value : value;
  if (magnitude < kFourDecimalsExact) {
    // One trial at four decimals decides: m / 10^4 == v, or no text of four decimals or
    // fewer reads back to v and the shortest text is std::to_chars's. When it matches, the
    // smallest d is 4 less m's trailing zeros: m / 10^(4 - d) over 10^d is the same rational
    // number, which reads back to the same double.
    const auto m = static_cast<std::uint64_t>(magnitude * 1e4 + 0.5);
    if (static_cast<double>(m) / 1e4 != magnitude) {
      return std::to_chars(out, out + kShortestNumberMax, value).ptr;
    }
    std::uint64_t digits = m;
    int d = 4;
    while (d > 0 && digits % 10 == 0) {
      digits /= 10;
      --d;
    }
    if (value < 0) *out++ = '-';
    return WriteDecimals(out, digits, d);
  }
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
  for (int d = 0; d < 5; ++d) {
    const double scaled = magnitude * kPowers[d];
    if (!(scaled < 9007199254740992.0)) break;  // 2^53: m must be exact
    const auto m = static_cast<std::uint64_t>(scaled + 0.5);
    if (static_cast<double>(m) / kPowers[d] != magnitude) continue;
    if (value < 0) *out++ = '-';
    return WriteDecimals(out, m, d);
  }
  return std::to_chars(out, out + kShortestNumberMax, value).ptr;
}

NumberTextCache::NumberTextCache()
    : m_entries(std::make_unique<Entry[]>(std::size_t{1} << kIndexBits)) {}

char* NumberTextCache::WriteAndRemember(char* out, double value, std::uint64_t bits, Entry& entry) {
  char* end = WriteShortestNumber(out, value);
  const auto length = static_cast<std::size_t>(end - out);
  if (length <= sizeof entry.text) {
    entry.bits = bits;
    entry.length = static_cast<std::uint8_t>(length);
    std::memcpy(entry.text, out, length);
  }
  return end;
}

}  // namespace kestul::exporting
