// The literal reading of telemetry frames and the text helpers under it.
#include "support/literal_decoder.h"

#include <algorithm>
#include <array>

#include "decode/bit_field.h"

namespace kestul::testsupport {
namespace {

// The 32 masks: doubling up to bit 30, bit 31 set directly as the sign bit.
constexpr std::array<std::int32_t, 32> MakePowersOfTwo() {
  std::array<std::int32_t, 32> table{};
  table[0] = 1;
  for (int i = 1; i <= 30; ++i)
    table[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i - 1)] * 2;
  // Bit 31 cannot be reached by doubling without signed overflow, so it is set to the minimum
  // int32 directly.
  table[31] = static_cast<std::int32_t>(-2147483647 - 1);
  return table;
}

constexpr std::array<std::int32_t, 32> kPowersOfTwo = MakePowersOfTwo();

}  // namespace

std::string HexPair(std::uint8_t value) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  // The upper nibble picks the first digit: 0xA7 gives 'A' and then '7'.
  return std::string{kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

std::string ByteBits(std::uint8_t value, std::int16_t width) {
  int w = width;
  // Below width 0, 2^width - 1 lies between -1 and 0: every value exceeds it.
  while (w < 0 || (w < 62 && static_cast<std::uint64_t>(value) > (std::uint64_t{1} << w) - 1)) {
    w += 8;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(std::max(w, 0)));
  for (int i = w - 1; i >= 0; --i) {
    // Positions 8 and above always print '0', since the value has only eight bits.
    text.push_back(i < 8 && ((value >> i) & 1) ? '1' : '0');
  }
  return text;
}

Int32Result PowerOfTwo(std::int32_t i) {
  if (i < 0 || i > 31) return {0, kErrorInvalidCall};
  return {kPowersOfTwo[static_cast<std::size_t>(i)], 0};
}

Int32Result BitsToInt32(std::string_view bits) {
  std::uint32_t result = 0;
  std::int32_t index = 0;
  // Reading from the right, index is the bit's weight. A '1' at index 32 or beyond fails in
  // PowerOfTwo, while '0' characters are skipped before any check.
  for (auto it = bits.rbegin(); it != bits.rend(); ++it, ++index) {
    if (*it == '0') continue;
    if (*it != '1') return {0, kErrorInvalidCall};
    const Int32Result mask = PowerOfTwo(index);
    if (!mask.Ok()) return mask;
    result |= static_cast<std::uint32_t>(mask.value);
  }
  // Bits are gathered unsigned so that setting bit 31 needs no signed arithmetic; the cast back
  // makes that bit the sign.
  return {static_cast<std::int32_t>(result), 0};
}

Int32Result ReadBitField(std::string_view frameBits, int start, int width) {
  // start counts from 1, hence the minus one: start 207 with width 4 reads characters 206 to 209
  // of the text.
  return BitsToInt32(
      frameBits.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(width)));
}

// The conversions as written, operation for operation in the decoder's order, so that the
// doubles must come out identical.
double ConvertField(Conversion conversion, std::int32_t x) {
  using C = Conversion;
  switch (conversion) {
    case C::kRaw:
      return static_cast<double>(x);
    case C::kBatteryVolt:
      return static_cast<double>(x) / 4096.0 * 3.3 * 3.133;
    case C::kObcTemp:
      return static_cast<double>((x - 2133) * 55) / 371.0 + 30.0;
    case C::kRegulatorCurr:
      // A raw 1023 gives exactly 0.0 instead of the linear value.
      return x == 1023 ? 0.0 : -5.4311 * static_cast<double>(x) + 4636.0085;
    case C::kSolarCurr:
      return static_cast<double>(x) * -0.5431 + 528.5093;
    case C::kSolarVolt:
      return static_cast<double>(x) * -0.0148 + 22.7614;
    case C::kTenth:
      return static_cast<double>(x) * 0.1;
    case C::kHundredth:
      return static_cast<double>(x) * 0.01;
    case C::kMagField:
      return ToSigned16(x) * 10.0 / 1000.0;
    case C::kSignedHundredth:
      return ToSigned16(x) * 0.01;
    case C::kSigned:
      return ToSigned16(x);
  }
  return 0.0;
}

void DecodeValuesFromBits(std::string_view bits, ChannelValues& values) {
  const auto& layout = TelemetryLayout();
  for (std::size_t k = 0; k < layout.size(); ++k) {
    const Int32Result x = ReadBitField(bits, layout[k].start, layout[k].width);
    // Values are written by layout index k, so values needs one slot per layout entry.
    values[k] = ConvertField(layout[k].conversion, x.value);
  }
}

}  // namespace kestul::testsupport
