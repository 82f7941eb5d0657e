// The one frame being processed: its bytes, the hexadecimal dump and the text of bits built
// from them, and the reception time label that the next decoded record takes.
//
// Positions run from 0 to 512. Position 1 holds the command byte, frame byte k sits at k + 2.
// The last byte handed to LoadFrame is never stored in a position and is part of neither view;
// the frame exactly as received (every byte) is kept beside them for whoever keeps or sends it
// on (the archive, the network).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestul {

inline constexpr int kLastPosition = 512;
// A telemetry frame has 90 bytes after the command byte: 720 bits with the command byte.
inline constexpr int kTelemetryCount = 90;
inline constexpr int kTelemetryBits = 8 * kTelemetryCount;
inline constexpr std::size_t kTimestampLength = 19;

class FrameBuffer {
 public:
  FrameBuffer();

  // Stores a frame of `length` bytes, command byte first. Refuses (returns false, changes
  // nothing) a frame of more than 513 bytes, or an empty one.
  bool LoadFrame(const std::uint8_t* frame, std::size_t length);
  bool LoadFrame(std::string_view frame) {
    return LoadFrame(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
  }

  // The byte at a position 0..512 (0 for positions outside).
  std::uint8_t ByteAt(int position) const;
  // Number of frame bytes after the command byte (the frame's length minus 1).
  std::int16_t Count() const { return m_count; }

  // Timestamp label from the current frame's bytes 2..count, at most 19 characters.
  void TakeTimestampLabel();
  // Timestamp label from a text: its first 19 characters.
  void SetTimestampLabel(std::string_view text);
  // Either way a ';', CR, LF or NUL in the label becomes a space: the label is a field of a
  // CSV line and a line of its own in the frame log, and the window shows the same text.
  const std::string& TimestampLabel() const { return m_timestampLabel; }

  // True when the frame has exactly 90 bytes after the command byte (FrameBits of 720).
  bool IsTelemetryFrame() const { return m_count == kTelemetryCount; }

  // "HH " for each stored position 1..count. Built on first use after each load.
  const std::string& HexDump() const;
  // Eight '0'/'1' per stored position 1..count, most significant bit first.
  const std::string& FrameBits() const;

  // Positions 0..512 plus padding, for readers of whole bit fields (the fast decoder).
  const std::uint8_t* Positions() const { return m_bytes.data(); }

  // The frame as handed to LoadFrame: the command byte and every frame byte, the last one too.
  const std::uint8_t* Received() const { return m_received.data(); }
  std::size_t ReceivedSize() const { return m_receivedSize; }

 private:
  // 513 positions, padded by 8 zero bytes so that a field reader may load 8 bytes at once.
  std::array<std::uint8_t, kLastPosition + 1 + 8> m_bytes{};
  std::int16_t m_count = 0;
  std::array<std::uint8_t, kLastPosition + 1> m_received{};
  std::size_t m_receivedSize = 0;
  std::string m_timestampLabel;
  mutable std::string m_hexDump;
  mutable std::string m_frameBits;
  mutable bool m_hexDumpValid = true;
  mutable bool m_frameBitsValid = true;
};

}  // namespace kestul
