// Encoding of engineering values into telemetry frames.
#include "telemetry_encoder.h"

#include <cmath>
#include <cstddef>

namespace kestul::framegen {
namespace {

// Nearest whole number, halves away from zero, held to lo..hi.
std::int64_t RoundClamp(double value, std::int64_t lo, std::int64_t hi) {
  // NaN is the only value that compares unequal to itself; it is encoded as lo.
  if (!(value == value)) return lo;  // NaN
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double rounded = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
  // The clamping is done in double before the cast, so a value outside the int64 range is never
  // converted.
  if (rounded <= static_cast<double>(lo)) return lo;
  if (rounded >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(rounded);
}

// A 16-bit two's-complement reading as its field bits.
std::uint32_t Signed16(double s) {
  // For example, -1 becomes 0xFFFF and 40000 is clamped to 32767 (0x7FFF).
  return static_cast<std::uint32_t>(RoundClamp(s, -32768, 32767)) & 0xFFFFu;
}

}  // namespace

std::uint32_t EncodeChannel(int channel, double value) {
  const FieldSpec& field = TelemetryLayout()[static_cast<std::size_t>(channel)];
  // The largest field value: a width of 12 gives 4095.
  const std::int64_t top = (std::int64_t{1} << field.width) - 1;
  switch (field.conversion) {
    case Conversion::kRaw:
      if (field.width == 32) {
        // A 32-bit raw field keeps negative values; the cast stores them as their two's-complement
        // bits.
        return static_cast<std::uint32_t>(RoundClamp(value, -2147483648LL, 2147483647LL));
      }
      return static_cast<std::uint32_t>(RoundClamp(value, 0, top));
    case Conversion::kBatteryVolt:
      // Example: 4.0 V gives 4 / 3.133 / 3.3 · 4096 ≈ 1584.7, which rounds to 1585.
      return static_cast<std::uint32_t>(RoundClamp(value / 3.133 / 3.3 * 4096.0, 0, top));
    case Conversion::kObcTemp:
      // 30 °C encodes as exactly 2133; each degree adds 371/55 ≈ 6.75 counts.
      return static_cast<std::uint32_t>(RoundClamp((value - 30.0) * 371.0 / 55.0 + 2133.0, 0, top));
    case Conversion::kRegulatorCurr:
      if (value == 0.0) return 1023;
      // Other values are held to 0..1022, so the code 1023 stands only for an exact 0.
      return static_cast<std::uint32_t>(RoundClamp((value - 4636.0085) / -5.4311, 0, 1022));
    case Conversion::kSolarCurr:
      return static_cast<std::uint32_t>(RoundClamp((value - 528.5093) / -0.5431, 0, top));
    case Conversion::kSolarVolt:
      return static_cast<std::uint32_t>(RoundClamp((value - 22.7614) / -0.0148, 0, top));
    case Conversion::kTenth:
      return static_cast<std::uint32_t>(RoundClamp(value * 10.0, 0, top));
    case Conversion::kHundredth:
      return static_cast<std::uint32_t>(RoundClamp(value * 100.0, 0, top));
    case Conversion::kMagField:
      return Signed16(value * 1000.0 / 10.0);
    case Conversion::kSignedHundredth:
      return Signed16(value * 100.0);
    case Conversion::kSigned:
      return Signed16(value);
  }
  // Reached only for a conversion value outside the cases above.
  return 0;
}

void PutField(TelemetryFrame& frame, int start, int width, std::uint32_t fieldValue) {
  for (int i = 0; i < width; ++i) {
    // Bit position p is bit (p - 1) % 8 from the top of frame byte (p - 9) / 8.
    const int bit = start - 9 + i;
    auto& byte = frame[static_cast<std::size_t>(bit / 8)];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if ((fieldValue >> (width - 1 - i)) & 1u) {
      byte = static_cast<std::uint8_t>(byte | mask);
    } else {
      // Bits are cleared as well as set, so whatever the frame held under the field is
      // overwritten.
      byte = static_cast<std::uint8_t>(byte & ~mask);
    }
  }
}

std::array<std::uint8_t, kHeaderLength> Ax25Header() {
  std::array<std::uint8_t, kHeaderLength> header{};
  // Each address: six characters shifted left by one, padded with spaces, then the SSID byte.
  const char destination[] = "CQ    ";
  const char source[] = "KESTUL";
  for (int i = 0; i < 6; ++i) {
    // Each address character is shifted left by one bit, so "C" (0x43) is stored as 0x86.
    header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(destination[i] << 1);
    header[static_cast<std::size_t>(7 + i)] = static_cast<std::uint8_t>(source[i] << 1);
  }
  header[6] = 0xE0;   // SSID 0, command bit set
  header[13] = 0x61;  // SSID 0, last address
  header[14] = 0x03;  // UI frame
  header[15] = 0xF0;  // no layer 3
  return header;
}

TelemetryFrame EncodeTelemetryFrame(const ChannelValues& values) {
  // The frame starts all zero; the header comes first, then each field is written at its layout
  // position.
  TelemetryFrame frame{};
  const auto header = Ax25Header();
  for (std::size_t i = 0; i < header.size(); ++i) frame[i] = header[i];
  const auto& layout = TelemetryLayout();
  for (int k = 0; k < kChannelCount - 1; ++k) {
    const FieldSpec& field = layout[static_cast<std::size_t>(k)];
    PutField(frame, field.start, field.width,
             EncodeChannel(k, values[static_cast<std::size_t>(k)]));
  }
  return frame;
}

}  // namespace kestul::framegen
