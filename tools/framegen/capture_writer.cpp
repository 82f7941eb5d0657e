// Writing KISS captures and SatNOGS exports.
#include "capture_writer.h"

#include "intake/kiss_reader.h"
#include "load/live_kiss_reader.h"
#include "telemetry_encoder.h"

namespace kestul::framegen {
namespace {

// Floor division, so that times before 1970 still give the right day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

// The same text as the decoder gives a binary timestamp.
std::string FormatTimestamp(std::int64_t timeMs) {
  return UtcLabelFromSeconds(FloorDiv(timeMs, 1000));
}

void AppendKissCapture(std::string& out, const std::vector<SimFrame>& frames,
                       bool binaryTimestamps) {
  std::vector<std::uint8_t> bytes;
  for (const SimFrame& frame : frames) {
    bytes.assign(1, 9);
    if (binaryTimestamps) {
      const auto ms = static_cast<std::uint64_t>(frame.timeMs);
      for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(ms >> shift));
      }
    } else {
      for (char c : FormatTimestamp(frame.timeMs)) bytes.push_back(static_cast<std::uint8_t>(c));
      bytes.push_back(0);  // dropped by the reader with every frame's last byte
    }
    AppendKissFrame(out, bytes.data(), bytes.size());

    const TelemetryFrame telemetry = EncodeTelemetryFrame(frame.values);
    bytes.assign(1, 0);
    bytes.insert(bytes.end(), telemetry.begin(), telemetry.end());
    AppendKissFrame(out, bytes.data(), bytes.size());
  }
}

std::string SatnogsExport(const std::vector<SimFrame>& frames, std::uint64_t seed) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  SplitMix64 random(seed ^ 0x5341544E4F475321ull);
  std::vector<std::string> lines;
  for (const SimFrame& frame : frames) {
    if (random.Chance(0.08)) continue;  // no station heard this one
    std::string line = FormatTimestamp(frame.timeMs);
    line.push_back('|');
    for (std::uint8_t byte : EncodeTelemetryFrame(frame.values)) {
      line.push_back(kHexDigits[byte >> 4]);
      line.push_back(kHexDigits[byte & 0x0F]);
    }
    line += "\r\n";
    int copies = 1;
    if (random.Chance(0.10)) copies += 1 + static_cast<int>(random.Below(3) / 2);  // 2 or 3
    for (int c = 0; c < copies; ++c) lines.push_back(line);
  }
  std::string text;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) text += *it;  // newest first
  return text;
}

}  // namespace kestul::framegen
