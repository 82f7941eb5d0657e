// Decoding of telemetry frames: the field table, the conversions and the byte reader of the
// fields.
#include "decode/frame_decoder.h"

#include <cstring>
#include <utility>

namespace kestul {
namespace {

using C = Conversion;

constexpr std::array<FieldSpec, kChannelCount> kLayout = {{
    {137, 12, C::kBatteryVolt},      // 0 Battery Volt
    {149, 12, C::kObcTemp},          // 1 OBC Temp
    {161, 10, C::kRegulatorCurr},    // 2 Battery Curr
    {171, 10, C::kRegulatorCurr},    // 3 Reg 3V3 Curr
    {181, 10, C::kRegulatorCurr},    // 4 Reg 5V Curr
    {191, 16, C::kRaw},              // 5 UHF Temp
    {207, 4, C::kRaw},               // 6 OBC Mode
    {211, 3, C::kRaw},               // 7 Mode Change
    {214, 32, C::kRaw},              // 8 OBC Uptime, signed 32-bit
    {246, 8, C::kRaw},               // 9 Boot Count
    {254, 16, C::kRaw},              // 10 OBC Packets TX
    {270, 8, C::kRaw},               // 11 OBC TC RX
    {278, 8, C::kRaw},               // 12 OBC TC valid
    {286, 26, C::kRaw},              // 13 Systems on: bit j drives lamp j
    {312, 13, C::kRaw},              // 14 Deploy Status
    {325, 10, C::kSolarCurr},        // 15 Solar Curr +Xi
    {335, 10, C::kSolarCurr},        // 16 Solar Curr +Xo
    {345, 10, C::kSolarCurr},        // 17 Solar Curr -Yi
    {355, 10, C::kSolarCurr},        // 18 Solar Curr -Yo
    {365, 10, C::kSolarCurr},        // 19 Solar Curr -Xi
    {375, 10, C::kSolarCurr},        // 20 Solar Curr -Xo
    {385, 10, C::kSolarCurr},        // 21 Solar Curr +Yi
    {395, 10, C::kSolarCurr},        // 22 Solar Curr +Yi (second field, same caption)
    {405, 10, C::kSolarVolt},        // 23 Solar Volt +X
    {415, 10, C::kSolarVolt},        // 24 Solar Volt -Y
    {425, 10, C::kSolarVolt},        // 25 Solar Volt -X
    {435, 10, C::kSolarVolt},        // 26 Solar Volt +Y
    {445, 2, C::kRaw},               // 27 ADCS State
    {447, 3, C::kRaw},               // 28 Att Est. Mode
    {450, 3, C::kRaw},               // 29 Control Mode
    {453, 16, C::kSolarVolt},        // 30 CC 3V3 Curr
    {469, 16, C::kSolarVolt},        // 31 CC 5V Curr
    {485, 16, C::kSolarVolt},        // 32 CC Vbat Curr
    {501, 16, C::kTenth},            // 33 Magn Curr
    {517, 16, C::kHundredth},        // 34 Mom Wheel Curr
    {533, 16, C::kMagField},         // 35 MagField X
    {549, 16, C::kMagField},         // 36 MagField Y
    {565, 16, C::kMagField},         // 37 MagField Z
    {581, 16, C::kSignedHundredth},  // 38 Ang Rate Y
    {597, 16, C::kSigned},           // 39 Wheel Speed Y
    {613, 16, C::kSignedHundredth},  // 40 Roll Angle
    {629, 16, C::kSignedHundredth},  // 41 Pitch Angle
    {645, 16, C::kSignedHundredth},  // 42 Yaw Angle
    {661, 16, C::kSignedHundredth},  // 43 Angular Rate X
    {677, 16, C::kSignedHundredth},  // 44 Angular Rate Y
    {693, 16, C::kSignedHundredth},  // 45 Angular Rate Z
    {613, 16, C::kRaw},              // 46 Temp ADCS: the bits of channel 40, unsigned
}};

// The conversions as written, operation for operation: a reading of the text of bits that
// converts the same way gives exactly these doubles.
inline double Convert(Conversion conversion, std::int32_t x) {
  switch (conversion) {
    case C::kRaw:
      return static_cast<double>(x);
    case C::kBatteryVolt:
      return static_cast<double>(x) / 4096.0 * 3.3 * 3.133;
    case C::kObcTemp:
      return static_cast<double>((x - 2133) * 55) / 371.0 + 30.0;
    case C::kRegulatorCurr:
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

// Eight bytes from `p` as a big-endian number: one unaligned load and a byte swap.
inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(word);
#else
  std::uint64_t swapped = 0;
  for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | p[i];
  return swapped;
#endif
}

// The field at bit position `start` of `width` bits from the buffer positions: bit position p
// is bit (p - 1) % 8 (from the top) of buffer position 1 + (p - 1) / 8. The buffer is padded
// so that the eight bytes from the field's first byte can always be loaded.
template <int Start, int Width>
inline std::int32_t ExtractField(const std::uint8_t* positions) {
  constexpr int kFirstByte = 1 + (Start - 1) / 8;
  constexpr int kShift = (Start - 1) % 8;
  static_assert(kShift + Width <= 64, "a field spans at most five bytes");
  const std::uint64_t field = (LoadBigEndian64(positions + kFirstByte) << kShift) >> (64 - Width);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(field));
}

// Convert for a conversion known at compile time. The signed readings take the 16-bit field
// x (0..65535) as a two's-complement number by flipping and removing the sign bit, which gives
// the same integer as ToSigned16 and so, converted exactly to double, the same double; the
// arithmetic after it is Convert's, operation for operation.
template <Conversion Kind>
inline double ConvertFast(std::int32_t x) {
  if constexpr (Kind == C::kMagField || Kind == C::kSignedHundredth || Kind == C::kSigned) {
    const double s = static_cast<double>((x ^ 0x8000) - 0x8000);
    if constexpr (Kind == C::kMagField) return s * 10.0 / 1000.0;
    if constexpr (Kind == C::kSignedHundredth) return s * 0.01;
    if constexpr (Kind == C::kSigned) return s;
  } else {
    return Convert(Kind, x);
  }
}

template <std::size_t... I>
inline void DecodeAll(const std::uint8_t* positions, ChannelValues& values,
                      std::index_sequence<I...>) {
  ((values[I] = ConvertFast<kLayout[I].conversion>(
        ExtractField<kLayout[I].start, kLayout[I].width>(positions))),
   ...);
}

}  // namespace

const std::array<FieldSpec, kChannelCount>& TelemetryLayout() { return kLayout; }

void DecodeValues(const FrameBuffer& frame, ChannelValues& values) {
  DecodeAll(frame.Positions(), values, std::make_index_sequence<kChannelCount>{});
}

bool DecodeTelemetryFrame(const FrameBuffer& frame, RecordTable& table) {
  TlmRecord* slot = table.NextSlot();
  if (slot == nullptr) return false;
  slot->Timestamp.assign(frame.TimestampLabel());
  DecodeValues(frame, slot->Values);
  slot->UtcMillis = kNoUtcTime;
  slot->Source = SourceKind::kKissFile;
  slot->Station.clear();
  table.Commit();
  return true;
}

}  // namespace kestul
