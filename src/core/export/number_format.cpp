// Number texts: the rounding to whole numbers, the "0.00" pattern, the 15-digit general format
// of the CSV file, and the display rule of each channel.
//
// Both decimal formats start from the same step: the value rounded to 15 significant digits,
// as an integer of exactly 15 digits and a decimal exponent. For the magnitudes the decoder
// produces this is done with exact double arithmetic (an error-free product against an exact
// power of ten), which is several times faster than a general conversion and gives exactly
// the digits a correctly rounding printf("%.14e") gives; other magnitudes go through
// std::to_chars with a precision. No step reads the C or C++ locale.
#include "export/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "decode/channel_catalogue.h"

namespace kestul::exporting {
namespace {

// A positive finite value rounded to 15 significant digits: digits * 10^(exponent - 14),
// digits in [1e14, 1e15).
struct Decimal15 {
  std::uint64_t digits;
  int exponent;
};

constexpr std::uint64_t kLow15 = 100000000000000ULL;    // 1e14
constexpr std::uint64_t kHigh15 = 1000000000000000ULL;  // 1e15

// Every power of ten up to 1e22 is exact in a double.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t kPow10Int[] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1000ULL,
                                       10000ULL,
                                       100000ULL,
                                       1000000ULL,
                                       10000000ULL,
                                       100000000ULL,
                                       1000000000ULL,
                                       10000000000ULL,
                                       100000000000ULL,
                                       1000000000000ULL,
                                       10000000000000ULL,
                                       100000000000000ULL,
                                       1000000000000000ULL,
                                       10000000000000000ULL,
                                       100000000000000000ULL,
                                       1000000000000000000ULL,
                                       10000000000000000000ULL};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// a * b == hi + lo exactly (no overflow or underflow for the operands used here). With a
// hardware fused multiply-add the low part is one instruction; without one, Dekker's split
// gives the same exact result (and the compiler has no FMA to contract the steps into).
inline void TwoProduct(double a, double b, double& hi, double& lo) {
  hi = a * b;
#if defined(__FMA__)
  lo = std::fma(a, b, -hi);
#else
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double ca = kSplit * a;
  const double aHi = ca - (ca - a);
  const double aLo = a - aHi;
  const double cb = kSplit * b;
  const double bHi = cb - (cb - b);
  const double bLo = b - bHi;
  lo = ((aHi * bHi - hi) + aHi * bLo + aLo * bHi) + aLo * bLo;
#endif
}

// The exact rounding (halves to even, as printf) for 1e-8 <= a < 1e15, where 10^(14 - e) is
// an exact double for the value's decimal exponent e. False outside that range.
inline bool FastDecimal15(double a, Decimal15& out) {
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  // floor(binaryExponent * log10(2)): the decimal exponent is this or one more.
  int e = (binaryExponent * 78913) >> 18;
  double hi = 0.0;
  double lo = 0.0;
  for (int attempt = 0;; ++attempt) {
    if (e < -8 || e > 14 || attempt == 3) return false;
    TwoProduct(a, kPow10[14 - e], hi, lo);
    // hi + lo is a * 10^(14 - e) exactly; it must lie in [1e14, 1e15).
    if (hi < 1e14 || (hi == 1e14 && lo < 0.0)) {
      --e;
    } else if (hi > 1e15 || (hi == 1e15 && lo >= 0.0)) {
      ++e;
    } else {
      break;
    }
  }
  // hi < 2^50, so its fraction is a multiple of 2^-3 or finer and every step below is exact.
  std::uint64_t n = static_cast<std::uint64_t>(hi);
  const double aboveHalf = (hi - static_cast<double>(n)) - 0.5;  // exact
  // The exact fraction is (hi - n) + lo; compare it with one half without rounding.
  if (aboveHalf > -lo || (aboveHalf == -lo && (n & 1U) != 0)) ++n;
  if (n == kHigh15) {
    n = kLow15;
    ++e;
  }
  out = {n, e};
  return true;
}

// Any positive finite value: std::to_chars with 14 digits after the point rounds correctly.
Decimal15 SlowDecimal15(double a) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, a, std::chars_format::scientific, 14);
  // "d.ddddddddddddddde[+-]xx[x]"
  std::uint64_t n = static_cast<std::uint64_t>(text[0] - '0');
  for (int i = 2; i < 16; ++i) n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
  int e = 0;
  for (const char* p = text + 18; p < result.ptr; ++p) e = e * 10 + (*p - '0');
  if (text[17] == '-') e = -e;
  return {n, e};
}

inline Decimal15 ToDecimal15(double a) {
  Decimal15 d;
  if (FastDecimal15(a, d)) return d;
  return SlowDecimal15(a);
}

// Writes the 15 digits of n (1e14 <= n < 1e15) to out[0..14].
inline void Write15Digits(char* out, std::uint64_t n) {
  out[0] = static_cast<char>('0' + n / kLow15);
  std::uint64_t rest = n % kLow15;
  for (int i = 13; i >= 1; i -= 2) {
    const std::size_t pair = static_cast<std::size_t>(rest % 100) * 2;
    rest /= 100;
    out[i] = kDigitPairs[pair];
    out[i + 1] = kDigitPairs[pair + 1];
  }
}

// Writes n in decimal without leading zeros.
inline char* WriteUnsigned(char* out, std::uint64_t n) {
  char text[20];
  char* end = text + sizeof text;
  char* p = end;
  while (n >= 100) {
    const std::size_t pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (n >= 10) {
    const std::size_t pair = static_cast<std::size_t>(n) * 2;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else {
    *--p = static_cast<char>('0' + n);
  }
  const std::size_t length = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, length);
  return out + length;
}

inline char* WriteNonFinite(char* out, double value) {
  const char* text = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

}  // namespace

std::int32_t RoundHalfEven32(double value) {
  constexpr double kMax = 2147483647.0;
  constexpr double kMin = -2147483648.0;
  if (std::isnan(value)) return 0;
  if (value >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (value <= kMin) return std::numeric_limits<std::int32_t>::min();
  const double below = std::floor(value);
  const double fraction = value - below;  // exact within this range
  auto n = static_cast<std::int64_t>(below);
  if (fraction > 0.5 || (fraction == 0.5 && (n & 1) != 0)) ++n;
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(n);
}

char* WriteGeneral15(char* out, double value, char decimalSeparator) {
  if (value == 0.0) {  // negative zero too: there is nothing negative to show
    *out = '0';
    return out + 1;
  }
  if (!std::isfinite(value)) return WriteNonFinite(out, value);
  if (value < 0.0) *out++ = '-';
  const double a = std::fabs(value);

  // Whole numbers below 1e15 have at most 15 digits and are written as they stand.
  if (a < 1e15) {
    const auto whole = static_cast<std::uint64_t>(a);
    if (static_cast<double>(whole) == a) return WriteUnsigned(out, whole);
  }

  const Decimal15 d = ToDecimal15(a);
  char digits[16];
  Write15Digits(digits, d.digits);
  int length = 15;
  while (digits[length - 1] == '0') --length;  // the first digit is never 0
  const int e = d.exponent;

  if (e < -4 || e >= 15) {
    *out++ = digits[0];
    if (length > 1) {
      *out++ = decimalSeparator;
      std::memcpy(out, digits + 1, static_cast<std::size_t>(length - 1));
      out += length - 1;
    }
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    const int magnitude = e < 0 ? -e : e;
    if (magnitude < 10) *out++ = '0';
    return WriteUnsigned(out, static_cast<std::uint64_t>(magnitude));
  }
  if (e >= 0) {
    const int whole = e + 1;
    std::memcpy(out, digits, static_cast<std::size_t>(whole));
    out += whole;
    if (length > whole) {
      *out++ = decimalSeparator;
      std::memcpy(out, digits + whole, static_cast<std::size_t>(length - whole));
      out += length - whole;
    }
    return out;
  }
  *out++ = '0';
  *out++ = decimalSeparator;
  for (int i = -1; i > e; --i) *out++ = '0';
  std::memcpy(out, digits, static_cast<std::size_t>(length));
  return out + length;
}

std::string FormatGeneral15(double value, char decimalSeparator) {
  char text[kGeneral15MaxChars];
  const char* end = WriteGeneral15(text, value, decimalSeparator);
  return std::string(text, static_cast<std::size_t>(end - text));
}

std::string FormatFixed2(double value, char decimalSeparator) {
  if (!std::isfinite(value)) {
    char text[8];
    return std::string(text, WriteNonFinite(text, value));
  }
  std::string text;
  if (value == 0.0) {
    text = "0.00";
    text[1] = decimalSeparator;
    return text;
  }
  const Decimal15 d = ToDecimal15(std::fabs(value));
  if (d.exponent >= 14) {
    // No fraction is left at 15 digits: the digits, zeros up to the point, then ".00".
    char digits[16];
    Write15Digits(digits, d.digits);
    if (value < 0.0) text.push_back('-');
    text.append(digits, 15);
    text.append(static_cast<std::size_t>(d.exponent - 14), '0');
    text.push_back(decimalSeparator);
    text.append("00");
    return text;
  }
  // Hundredths: digits * 10^(exponent - 12), rounded half away from zero.
  const int shift = 12 - d.exponent;
  std::uint64_t hundredths = 0;
  if (shift <= 0) {
    hundredths = d.digits * kPow10Int[-shift];
  } else if (shift <= 19) {
    hundredths = (d.digits + 5 * kPow10Int[shift - 1]) / kPow10Int[shift];
  }
  if (value < 0.0 && hundredths != 0) text.push_back('-');
  char whole[20];
  text.append(whole, WriteUnsigned(whole, hundredths / 100));
  text.push_back(decimalSeparator);
  const std::size_t pair = static_cast<std::size_t>(hundredths % 100) * 2;
  text.push_back(kDigitPairs[pair]);
  text.push_back(kDigitPairs[pair + 1]);
  return text;
}

std::optional<std::string> DisplayText(int channel, double value, char decimalSeparator) {
  if (channel < 0 || channel >= kChannelCount) return std::nullopt;
  if (channel == kObcModeChannel || channel == kModeChangeChannel) {
    const char* name = channel == kObcModeChannel ? ObcModeName(value) : ModeChangeName(value);
    if (name == nullptr) return std::nullopt;
    return std::string(name);
  }
  if ((channel >= 8 && channel <= 12) || channel == 14) {
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, RoundHalfEven32(value));
    return std::string(text, result.ptr);
  }
  if (channel == kSystemsOnChannel) {
    // Two's complement for a negative value, as a 32-bit hexadecimal text always shows it.
    const auto bits = static_cast<std::uint32_t>(RoundHalfEven32(value));
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, bits, 16);
    for (char* p = text; p < result.ptr; ++p) {
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
    }
    return std::string(text, result.ptr);
  }
  return FormatFixed2(value, decimalSeparator);
}

}  // namespace kestul::exporting
