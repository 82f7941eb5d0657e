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
