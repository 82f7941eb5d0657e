// Writing KISS captures and SatNOGS exports.
#include "capture_writer.h"

#include <cstdio>
#include <utility>

#include "frame/reception.h"
#include "intake/kiss_codec.h"
#include "telemetry_encoder.h"

namespace kestul::framegen {
namespace {

// Floor division, so that times before 1970 still give the right day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, so one is taken off when there is a remainder and the
  // signs differ. For example, FloorDiv(-1500, 1000) gives q = -1 and a remainder of -500, so the
  // result is -2: the second 23:59:58 before 1970, not 23:59:59.
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

// The same text as the decoder gives a binary timestamp.
std::string FormatTimestamp(std::int64_t timeMs) {
  // Only whole seconds are kept, so 1999 ms and 1000 ms both format as the same second.
  return UtcLabelFromSeconds(FloorDiv(timeMs, 1000));
}

void AppendKissCapture(std::string& out, const std::vector<SimFrame>& frames,
                       bool binaryTimestamps) {
  // One buffer is reused for every frame, so its storage is allocated only once for the whole
  // capture.
  std::vector<std::uint8_t> bytes;
  for (const SimFrame& frame : frames) {
    if (binaryTimestamps) {
      AppendKissTimestamp(out, static_cast<std::uint64_t>(frame.timeMs));
    } else {
      AppendKissTextTimestamp(out, FormatTimestamp(frame.timeMs));
    }

    const TelemetryFrame telemetry = EncodeTelemetryFrame(frame.values);
    // Resets the buffer to the single command byte 0; the telemetry bytes are then appended after
    // it, not after the previous frame's bytes.
    bytes.assign(1, 0);
    bytes.insert(bytes.end(), telemetry.begin(), telemetry.end());
    AppendKissFrame(out, bytes.data(), bytes.size());
  }
}

void AppendRandomKissCapture(std::string& out, int count, std::int64_t firstMs, SplitMix64& random,
                             bool binaryTimestamps) {
  // Only indices from 1 on are filled below, so byte 0 stays the command byte 0 for every frame.
  std::uint8_t bytes[1 + 90] = {};  // command byte 0, then the frame
  for (int k = 0; k < count; ++k) {
    // Frames are one second apart, so frame k has the time firstMs + 1000·k.
    const std::int64_t timeMs = firstMs + 1000 * static_cast<std::int64_t>(k);
    if (binaryTimestamps) {
      AppendKissTimestamp(out, static_cast<std::uint64_t>(timeMs));
    } else {
      AppendKissTextTimestamp(out, FormatTimestamp(timeMs));
    }
    // Each 64-bit draw fills up to eight bytes, lowest byte first. For 90 bytes that is 12 draws
    // at i = 1, 9, …, 89, and the last draw fills only bytes 89 and 90.
    for (std::size_t i = 1; i < sizeof bytes; i += 8) {
      std::uint64_t word = random.Next();
      for (std::size_t j = i; j < i + 8 && j < sizeof bytes; ++j, word >>= 8) {
        bytes[j] = static_cast<std::uint8_t>(word);
      }
    }
    AppendKissFrame(out, bytes, sizeof bytes);
  }
}

std::string SatnogsExport(const std::vector<SimFrame>& frames, std::uint64_t seed) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  // A fixed constant is XORed into the seed, so the drop and duplicate choices come from a
  // different stream than a generator built from the bare seed.
  SplitMix64 random(seed ^ 0x5341544E4F475321ull);
  std::vector<std::string> lines;
  for (const SimFrame& frame : frames) {
    // The draws happen in frame order, so the same seed and frames always give the same lines.
    if (random.Chance(0.08)) continue;  // no station heard this one
    std::string line = FormatTimestamp(frame.timeMs);
    line.push_back('|');
    for (std::uint8_t byte : EncodeTelemetryFrame(frame.values)) {
      line.push_back(kHexDigits[byte >> 4]);
      line.push_back(kHexDigits[byte & 0x0F]);
    }
    line += "\r\n";
    int copies = 1;
    // Below(3)/2 turns 0 and 1 into 0 and 2 into 1, which gives one or two extra copies. The
    // copies stay next to each other after the reversal.
    if (random.Chance(0.10)) copies += 1 + static_cast<int>(random.Below(3) / 2);  // 2 or 3
    for (int c = 0; c < copies; ++c) lines.push_back(line);
  }
  std::string text;
  // Lines were collected oldest first, so walking them backwards gives the newest-first order.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) text += *it;  // newest first
  return text;
}

bool WriteLongSatnogsExport(std::ostream& out, std::int64_t frames, std::uint64_t seed) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  static constexpr std::int64_t kPass = 240;
  TelemetrySimulation simulation(seed);
  std::vector<std::string> pass;
  std::string block;
  std::int64_t lineLength = 0;
  for (std::int64_t written = 0; written < frames && out;) {
    const std::int64_t count = frames - written < kPass ? frames - written : kPass;
    pass.clear();
    for (const SimFrame& frame : simulation.NextPass(static_cast<int>(count))) {
      std::string line = FormatTimestamp(frame.timeMs);
      line.push_back('|');
      for (std::uint8_t byte : EncodeTelemetryFrame(frame.values)) {
        line.push_back(kHexDigits[byte >> 4]);
        line.push_back(kHexDigits[byte & 0x0F]);
      }
      line += "||station-1\r\n";
      // The first line fixes the length. A line of any other length makes the function return
      // false, because the seek offsets below count whole lines.
      if (lineLength == 0) lineLength = static_cast<std::int64_t>(line.size());
      if (static_cast<std::int64_t>(line.size()) != lineLength) return false;
      pass.push_back(std::move(line));
    }
    block.clear();
    for (auto it = pass.rbegin(); it != pass.rend(); ++it) block += *it;  // newest first
    // The oldest frames end the file: this pass goes right before the ones written so far.
    written += count;
    // Example: frames = 500 and line length L. The first pass of 240 is written at 260·L, the
    // second at 20·L, and the last 20 frames at 0. The newest pass therefore opens the file.
    out.seekp(static_cast<std::streamoff>((frames - written) * lineLength));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out);
}

}  // namespace kestul::framegen
