// The KISS codec. Parts that lie whole in one piece and hold no FESC are handed over straight
// from the caller's bytes; everything else goes through the part buffer.
#include "intake/kiss_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/reception.h"

namespace kestul {
namespace {

// A binary timestamp frame: the command byte, then 8 bytes of big-endian milliseconds.
constexpr std::size_t kBinaryTimestampLength = 9;

const std::uint8_t* Find(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t byte) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

bool IsBinaryTimestamp(const std::uint8_t* frame, std::size_t length) {
  return length == kBinaryTimestampLength && frame[0] == kTimestampCommand && frame[1] == 0x00;
}

std::uint64_t BigEndianMillis(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

void AppendKissFrame(std::string& out, const std::uint8_t* frame, std::size_t length) {
  out += static_cast<char>(kFend);
  AppendKissBytes(out, frame, length);
  out += static_cast<char>(kFend);
}

void AppendKissBytes(std::string& out, const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte == kFend) {
      out += static_cast<char>(kFesc);
      out += static_cast<char>(kTfend);
    } else if (byte == kFesc) {
      out += static_cast<char>(kFesc);
      out += static_cast<char>(kTfesc);
    } else {
      out += static_cast<char>(byte);
    }
  }
}

void AppendKissTimestamp(std::string& out, std::uint64_t millis) {
  std::uint8_t frame[kBinaryTimestampLength] = {kTimestampCommand};
  for (int i = 0; i < 8; ++i) frame[1 + i] = static_cast<std::uint8_t>(millis >> (56 - 8 * i));
  AppendKissFrame(out, frame, sizeof frame);
}

void AppendKissTextTimestamp(std::string& out, std::string_view label) {
  std::string frame(1, static_cast<char>(kTimestampCommand));
  frame.append(label);
  frame.push_back('\0');
  AppendKissFrame(out, reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
}

void KissSplitter::Put(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  if (m_length > kLongestFrame) {
    m_sink.OnLongPartBytes(bytes, count);
    return;
  }
  const std::size_t kept = std::min(count, kLongestFrame - m_length);
  std::memcpy(m_part.data() + m_length, bytes, kept);
  m_length += kept;
  if (kept < count) {
    // Too long: what is held goes out first, then everything after it as it comes.
    m_sink.OnLongPartBytes(m_part.data(), m_length);
    m_sink.OnLongPartBytes(bytes + kept, count - kept);
    m_length = kLongestFrame + 1;
  }
}

void KissSplitter::EndPart(const std::uint8_t* frame, std::size_t length) {
  if (length == 0) return;
  ++m_frames;
  if (length > kLongestFrame) {
    ++m_framesTooLong;
    // A part that lay whole in the caller's bytes was never put into the part buffer.
    if (frame != m_part.data()) m_sink.OnLongPartBytes(frame, length);
    m_sink.OnLongPartEnd(true);
    return;
  }
  m_sink.OnFrame(frame, length);
}

std::size_t KissSplitter::Feed(const std::uint8_t* bytes, std::size_t size) {
  const std::uint8_t* p = bytes;
  const std::uint8_t* const end = bytes + size;
  while (p < end) {
    if (m_escape) {
      // The FESC that ended the previous piece: this byte decides what it stands for.
      m_escape = false;
      if (*p == kTfend || *p == kTfesc) {
        Put(*p == kTfend ? kFend : kFesc);
        ++p;
        continue;
      }
      Put(kFesc);  // an ordinary byte; this one is read normally
    }
    const std::uint8_t* const fend = Find(p, end, kFend);
    if (fend != end && m_length == 0 && Find(p, fend, kFesc) == fend) {
      EndPart(p, static_cast<std::size_t>(fend - p));
      p = fend + 1;
      if (m_sink.StopRequested()) break;
      continue;
    }
    while (p < fend) {
      const std::uint8_t* const fesc = Find(p, fend, kFesc);
      Put(p, static_cast<std::size_t>(fesc - p));
      p = fesc;
      if (p == fend) break;
      ++p;
      if (p == fend) {
        m_escape = true;  // decided by the FEND below or by the next piece
        break;
      }
      if (*p == kTfend || *p == kTfesc) {
        Put(*p == kTfend ? kFend : kFesc);
        ++p;
      } else {
        Put(kFesc);
      }
    }
    if (fend == end) break;
    if (m_escape) {
      m_escape = false;
      Put(kFesc);  // a FESC at the end of a part
    }
    EndPart(m_part.data(), m_length);
    m_length = 0;
    p = fend + 1;
    if (m_sink.StopRequested()) break;
  }
  return static_cast<std::size_t>(p - bytes);
}

void KissSplitter::Finish() {
  if (m_length > kLongestFrame) m_sink.OnLongPartEnd(false);
  m_length = 0;
  m_escape = false;
}

KissFrameKind KissFrameStep::Take(FrameBuffer& buffer, const std::uint8_t* frame,
                                  std::size_t length) {
  buffer.LoadFrame(frame, length);
  if (buffer.ByteAt(1) == kTimestampCommand) {
    if (IsBinaryTimestamp(frame, length)) {
      const std::uint64_t millis = BigEndianMillis(frame + 1);
      buffer.SetTimestampLabel(UtcLabelFromMillis(millis));
      // Beyond the year 292 million the count no longer fits: no time then.
      m_utcMillis = millis <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                        ? static_cast<std::int64_t>(millis)
                        : kNoUtcTime;
    } else {
      buffer.TakeTimestampLabel();
      m_utcMillis = UtcMillisFromLabel(buffer.TimestampLabel());
    }
    return KissFrameKind::kTimestamp;
  }
  return buffer.IsTelemetryFrame() ? KissFrameKind::kTelemetry : KissFrameKind::kOther;
}

}  // namespace kestul
