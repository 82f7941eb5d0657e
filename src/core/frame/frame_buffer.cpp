// The frame buffer and its two text views.
#include "frame/frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace kestul {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Characters that would split a CSV field or a line, as spaces.
void CleanLabel(std::string& label) {
  for (char& c : label) {
    if (c == ';' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
}

// Bits of every byte value as 8 characters, for building FrameBits without a loop per bit.
struct BitTexts {
  char text[256][8];
  BitTexts() {
    for (int v = 0; v < 256; ++v) {
      for (int b = 0; b < 8; ++b) text[v][b] = ((v >> (7 - b)) & 1) ? '1' : '0';
    }
  }
};
const BitTexts kBitTexts;

}  // namespace

FrameBuffer::FrameBuffer() = default;

bool FrameBuffer::LoadFrame(const std::uint8_t* frame, std::size_t length) {
  if (length == 0 || length - 1 > static_cast<std::size_t>(kLastPosition)) return false;
  m_count = static_cast<std::int16_t>(length - 1);
  // Position 1 gets the command byte also when count is 0; then positions 1..count the
  // bytes 1..count. The last byte (byte count + 1) is dropped.
  m_bytes[1] = frame[0];
  if (m_count > 1) std::memcpy(&m_bytes[2], frame + 1, static_cast<std::size_t>(m_count - 1));
  std::memcpy(m_received.data(), frame, length);
  m_receivedSize = length;
  m_hexDumpValid = false;
  m_frameBitsValid = false;
  return true;
}

std::uint8_t FrameBuffer::ByteAt(int position) const {
  if (position < 0 || position > kLastPosition) return 0;
  return m_bytes[static_cast<std::size_t>(position)];
}

void FrameBuffer::TakeTimestampLabel() {
  // Positions 2..count, one character per byte, at most 19 of them.
  const std::size_t length =
      m_count < 2 ? 0
                  : std::min<std::size_t>(static_cast<std::size_t>(m_count - 1), kTimestampLength);
  m_timestampLabel.assign(reinterpret_cast<const char*>(&m_bytes[2]), length);
  CleanLabel(m_timestampLabel);
}

void FrameBuffer::SetTimestampLabel(std::string_view text) {
  m_timestampLabel.assign(text.substr(0, kTimestampLength));
  CleanLabel(m_timestampLabel);
}

const std::string& FrameBuffer::HexDump() const {
  if (!m_hexDumpValid) {
    m_hexDump.resize(3 * static_cast<std::size_t>(m_count));
    char* out = m_hexDump.data();
    for (int p = 1; p <= m_count; ++p) {
      const std::uint8_t v = m_bytes[static_cast<std::size_t>(p)];
      *out++ = kHexDigits[v >> 4];
      *out++ = kHexDigits[v & 0x0F];
      *out++ = ' ';
    }
    m_hexDumpValid = true;
  }
  return m_hexDump;
}

const std::string& FrameBuffer::FrameBits() const {
  if (!m_frameBitsValid) {
    m_frameBits.resize(8 * static_cast<std::size_t>(m_count));
    char* out = m_frameBits.data();
    for (int p = 1; p <= m_count; ++p, out += 8) {
      std::memcpy(out, kBitTexts.text[m_bytes[static_cast<std::size_t>(p)]], 8);
    }
    m_frameBitsValid = true;
  }
  return m_frameBits;
}

}  // namespace kestul
