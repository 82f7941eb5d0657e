// Number texts: the rounding to whole numbers, the "0.00" pattern, the 15-digit general format
// of the CSV file, and the display rule of each channel.
//
// The CSV export writes 47 numbers per frame for millions of frames, so the general format is
// built for speed, in three exact paths taken in this order:
//  1. whole numbers below 1e15 are written as they stand;
//  2. a value within a hair of a decimal with at most four decimals (most decoded values:
//     hundredths, the four-decimal calibrations) is that decimal, when the distance is proven
//     smaller than half a unit of the 15th digit;
//  3. otherwise the value is rounded to 15 significant digits with exact integer arithmetic
//     (its significand times a power of five in 128 bits), halves to even as printf does;
//     magnitudes outside the range of that path go through std::to_chars with a precision.
// Digits are made eight at a time in a 64-bit word and copied in fixed-size blocks. Nothing
// reads the C or C++ locale. The tests hold every path against printf("%.15G").
#include "export/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "decode/channel_catalogue.h"

// The digit blocks are built in 64-bit words whose lowest byte is the first character.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the number texts assume a little-endian machine"
#endif

namespace kestul::exporting {
namespace {

__extension__ typedef unsigned __int128 Uint128;

// A positive finite value rounded to 15 significant digits: digits * 10^(exponent - 14),
// digits in [1e14, 1e15).
struct Decimal15 {
  std::uint64_t digits;
  int exponent;
};

constexpr std::uint64_t kLow15 = 100000000000000ULL;    // 1e14
constexpr std::uint64_t kHigh15 = 1000000000000000ULL;  // 1e15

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

// 5^k for k = 0..22 (10^k = 5^k * 2^k; 5^22 < 2^52).
constexpr std::uint64_t kPow5[] = {1ULL,
                                   5ULL,
                                   25ULL,
                                   125ULL,
                                   625ULL,
                                   3125ULL,
                                   15625ULL,
                                   78125ULL,
                                   390625ULL,
                                   1953125ULL,
                                   9765625ULL,
                                   48828125ULL,
                                   244140625ULL,
                                   1220703125ULL,
                                   6103515625ULL,
                                   30517578125ULL,
                                   152587890625ULL,
                                   762939453125ULL,
                                   3814697265625ULL,
                                   19073486328125ULL,
                                   95367431640625ULL,
                                   476837158203125ULL,
                                   2384185791015625ULL};

// Nearest doubles of 10^-9 .. 10^15, for the decimal exponent of a value. Each of the negative
// ones lies above the exact power, so a comparison never puts a value in too high a decade.
constexpr double kPow10Near[] = {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1,
                                 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                 1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ULL;

inline std::uint64_t Bits(double a) {
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  return bits;
}

// The decimal exponent e of a positive normal double, 10^e <= a < 10^(e + 1), for
// 1e-9 <= a < 1e15; a value within rounding of a power of ten may get one less (never more).
// Returns false outside that range.
inline bool DecadeOf(double a, int& e) {
  const int binaryExponent = static_cast<int>(Bits(a) >> 52) - 1023;
  // floor(binaryExponent * log10(2)): the decimal exponent or one less.
  e = (binaryExponent * 78913) >> 18;
  if (e < -9 || e > 14) return false;
  if (a >= kPow10Near[e + 10]) ++e;
  return true;
}

// Path 3: the exact rounding (halves to even, as printf) for 1e-8 <= a < 1e15. With
// a = m * 2^q (m the 53-bit significand), a * 10^k = m * 5^k * 2^(q + k): a 128-bit product
// shifted right by 3 to 58 bits, so its whole part and its fraction come out exactly.
// `e` is the value's decade as DecadeOf gives it.
__attribute__((always_inline)) inline bool FastDecimal15(double a, int e, Decimal15& out) {
  const std::uint64_t bits = Bits(a);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int q = static_cast<int>(bits >> 52) - 1075;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (e < -8 || e > 14) return false;
    const int k = 14 - e;
    const int shift = -(q + k);
    if (shift < 1 || shift > 63) return false;
    const Uint128 product = static_cast<Uint128>(m) * kPow5[k];
    const auto high = static_cast<std::uint64_t>(product >> 64);
    const auto low = static_cast<std::uint64_t>(product);
    if ((high >> shift) != 0) {  // the whole part has more than 64 bits: too high a decade
      ++e;
      continue;
    }
    std::uint64_t n = (high << (64 - shift)) | (low >> shift);
    if (n < kLow15) {
      --e;
      continue;
    }
    if (n >= kHigh15) {
      ++e;
      continue;
    }
    const std::uint64_t fraction = low & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (fraction > half || (fraction == half && (n & 1U) != 0)) ++n;
    if (n == kHigh15) {
      n = kLow15;
      ++e;
    }
    out = {n, e};
    return true;
  }
  return false;
}

// Any positive finite value: std::to_chars with 14 digits after the point rounds correctly.
__attribute__((noinline, cold)) Decimal15 SlowDecimal15(double a) {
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
  int e = 0;
  if (DecadeOf(a, e) && FastDecimal15(a, e, d)) return d;
  return SlowDecimal15(a);
}

// The eight decimal digits of x < 1e8, one per byte as values 0..9, the first digit in the
// lowest byte: two 4-digit halves in 32-bit lanes, then 2-digit quarters in 16-bit lanes, then
// single digits in bytes, each step a division by a multiplication within every lane.
inline std::uint64_t EightDigits(std::uint32_t x) {
  std::uint64_t merged = (x / 10000) | (static_cast<std::uint64_t>(x % 10000) << 32);
  std::uint64_t high = ((merged * 10486) >> 20) & 0x0000007F0000007FULL;  // lane / 100
  merged = high | ((merged - high * 100) << 16);
  high = ((merged * 103) >> 10) & 0x000F000F000F000FULL;  // lane / 10
  merged = high | ((merged - high * 10) << 8);
  return merged;
}

// The 15 digits of n (1e14 <= n < 1e15) as text at block[1..15] of a 32-byte block (block[0]
// is '0'); returns their number without trailing zeros.
inline int Write15Digits(char* block, std::uint64_t n) {
  const auto high = static_cast<std::uint32_t>(n / 100000000);  // 7 digits
  const auto low = static_cast<std::uint32_t>(n % 100000000);   // 8 digits
  const std::uint64_t highDigits = EightDigits(high);
  const std::uint64_t lowDigits = EightDigits(low);
  const std::uint64_t highText = highDigits | kAsciiZeros;
  const std::uint64_t lowText = lowDigits | kAsciiZeros;
  std::memcpy(block, &highText, 8);
  std::memcpy(block + 8, &lowText, 8);
  // Trailing zero digits are the zero bytes at the top of the digit words.
  if (low != 0) return 15 - __builtin_clzll(lowDigits) / 8;
  return 7 - __builtin_clzll(highDigits) / 8;
}

// Writes n (1 <= n < 1e16) in decimal without leading zeros, in whole 8-byte blocks (up to 16
// bytes may change).
inline char* WriteWhole(char* out, std::uint64_t n) {
  std::uint64_t tail = 0;
  auto head = static_cast<std::uint32_t>(n);
  const bool twoBlocks = n >= 100000000;
  if (twoBlocks) {
    head = static_cast<std::uint32_t>(n / 100000000);
    tail = EightDigits(static_cast<std::uint32_t>(n % 100000000)) | kAsciiZeros;
  }
  const std::uint64_t headDigits = EightDigits(head);
  const int leadingZeros = __builtin_ctzll(headDigits) / 8;  // headDigits != 0 as head >= 1
  const std::uint64_t headText = (headDigits | kAsciiZeros) >> (8 * leadingZeros);
  std::memcpy(out, &headText, 8);
  out += 8 - leadingZeros;
  if (twoBlocks) {
    std::memcpy(out, &tail, 8);
    out += 8;
  }
  return out;
}

// Path 2 for 1e-4 <= a < 1e11: when a lies within half a unit of the 15th significant digit
// of r / 10^4 (r whole), that decimal is the 15-digit rounding (it lies on the 15-digit grid
// since a < 1e11, and it is nearer than half the grid's step), and it is written here. False
// when the distance cannot be proven small enough.
//
// y = a * 1e4 is a rounded product: |a * 1e4 - y| <= y * 2^-53. r is y rounded, and y - r is
// exact. The grid's half step in units of y is 0.5 * 10^(e - 10) for the decade e of a (a
// decade one too low only makes the test stricter).
constexpr double kHalfStepInTenThousandths[] = {5e-15, 5e-14, 5e-13, 5e-12, 5e-11,
                                                5e-10, 5e-9,  5e-8,  5e-7,  5e-6,
                                                5e-5,  5e-4,  5e-3,  5e-2,  5e-1};  // e = -4..10

// `e` is the value's decade as DecadeOf gives it.
inline char* WriteFourDecimals(char* out, double a, int e, char decimalSeparator, bool& written) {
  written = false;
  const double y = a * 1e4;
  const auto r = static_cast<std::int64_t>(y + 0.5);  // y + 0.5 is exact below 2^52
  const double distance = std::fabs(y - static_cast<double>(r));
  // 1.12e-16 > 2^-53 with room for the rounding of this very bound.
  if (!(distance < kHalfStepInTenThousandths[e + 4] - y * 1.12e-16)) return out;
  written = true;
  if (r < 100000000) {
    // Below 10000 (nearly every decoded value) one digit word holds four whole digits and the
    // four decimals: leading zeros dropped down to one whole digit, trailing zeros dropped.
    const std::uint64_t digits = EightDigits(static_cast<std::uint32_t>(r));
    const std::uint64_t text = digits | kAsciiZeros;
    const std::uint64_t wholeDigits = digits & 0xFFFFFFFFULL;
    const int leadingZeros = wholeDigits == 0 ? 3 : __builtin_ctzll(wholeDigits) / 8;
    const std::uint64_t wholeText = text >> (8 * leadingZeros);
    std::memcpy(out, &wholeText, 8);
    out += 4 - leadingZeros;
    const std::uint64_t decimals = digits >> 32;
    if (decimals == 0) return out;
    *out = decimalSeparator;
    const std::uint64_t decimalText = text >> 32;
    std::memcpy(out + 1, &decimalText, 4);
    return out + 5 - (__builtin_clzll(decimals) - 32) / 8;
  }
  out = WriteWhole(out, static_cast<std::uint64_t>(r / 10000));
  const auto fraction = static_cast<std::uint32_t>(r % 10000);
  if (fraction == 0) return out;
  *out++ = decimalSeparator;
  const std::uint64_t digits = EightDigits(fraction) >> 32;  // the four digits
  const int trailingZeros = (__builtin_clzll(digits) - 32) / 8;
  const std::uint64_t text = digits | (kAsciiZeros >> 32);
  std::memcpy(out, &text, 4);
  return out + 4 - trailingZeros;
}

// Writes n in decimal without leading zeros (any size; the slow paths).
inline char* WriteUnsigned(char* out, std::uint64_t n) {
  char text[20];
  char* end = text + sizeof text;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  const auto length = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, length);
  return out + length;
}

inline char* WriteNonFinite(char* out, double value) {
  const char* text = std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return out + length;
}

// Path 3's layout: fixed form for decimal exponents -4..14, exponent form otherwise.
// Out of line, so that the short paths of WriteGeneral15 stay small.
__attribute__((noinline)) char* WriteRounded(char* out, double a, char decimalSeparator) {
  const Decimal15 d = ToDecimal15(a);
  alignas(8) char block[32] = {};
  const int length = Write15Digits(block, d.digits);
  const char* digits = block + 1;
  const int e = d.exponent;

  if (e >= 0 && e < 15) {
    // Whole part, then the fraction if any digits are left; copies are whole 16-byte blocks.
    std::memcpy(out, digits, 16);
    if (length <= e + 1) return out + e + 1;
    out[e + 1] = decimalSeparator;
    std::memcpy(out + e + 2, digits + e + 1, 16);
    return out + length + 1;
  }
  if (e < 0 && e >= -4) {
    out[0] = '0';
    out[1] = decimalSeparator;
    std::memcpy(out + 2, "0000", 4);
    out += 2 + (-e - 1);
    std::memcpy(out, digits, 16);
    return out + length;
  }
  out[0] = digits[0];
  if (length > 1) {
    out[1] = decimalSeparator;
    std::memcpy(out + 2, digits + 1, 16);
    out += length + 1;
  } else {
    out += 1;
  }
  *out++ = 'E';
  *out++ = e < 0 ? '-' : '+';
  const int magnitude = e < 0 ? -e : e;
  if (magnitude < 10) *out++ = '0';
  return WriteUnsigned(out, static_cast<std::uint64_t>(magnitude));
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
  const double a = std::fabs(value);
  if (a < 1e15) {
    // Path 1: whole numbers below 1e15 have at most 15 digits and are written as they stand.
    const auto whole = static_cast<std::int64_t>(a);
    if (static_cast<double>(whole) == a) {
      if (whole == 0) {  // negative zero too: there is nothing negative to show
        *out = '0';
        return out + 1;
      }
      if (value < 0.0) *out++ = '-';
      return WriteWhole(out, static_cast<std::uint64_t>(whole));
    }
    if (value < 0.0) *out++ = '-';
    int e = 0;
    if (DecadeOf(a, e) && e >= -4 && a < 1e11) {
      bool written = false;
      char* end = WriteFourDecimals(out, a, e, decimalSeparator, written);
      if (written) return end;
    }
    return WriteRounded(out, a, decimalSeparator);
  }
  if (!std::isfinite(value)) return WriteNonFinite(out, value);
  if (value < 0.0) *out++ = '-';
  return WriteRounded(out, a, decimalSeparator);
}

std::string FormatGeneral15(double value, char decimalSeparator) {
  char text[kGeneral15BufferSize];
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
    alignas(8) char block[32] = {};
    Write15Digits(block, d.digits);
    if (value < 0.0) text.push_back('-');
    text.append(block + 1, 15);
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
  // Every negative number keeps its sign, also one that rounds to zero ("-0.00"): that is how
  // the value boxes and the TLM report have always shown it. Negative zero is zero.
  if (value < 0.0) text.push_back('-');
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
