// The KISS push parser. Parts that lie whole in one piece and hold no FESC are handed over
// straight from the caller's bytes; everything else goes through the part buffer.
#include "intake/kiss_splitter.h"

#include <algorithm>
#include <cstring>

namespace kestul {
namespace {

constexpr std::uint8_t kFend = 0xC0;
constexpr std::uint8_t kFesc = 0xDB;
constexpr std::uint8_t kTfend = 0xDC;
constexpr std::uint8_t kTfesc = 0xDD;

const std::uint8_t* Find(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t byte) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

}  // namespace

void KissSplitter::Put(const std::uint8_t* bytes, std::size_t count) {
  if (m_length > kLongestFrame) return;
  const std::size_t kept = std::min(count, kLongestFrame - m_length);
  std::memcpy(m_part.data() + m_length, bytes, kept);
  m_length += kept;
  if (kept < count) m_length = kLongestFrame + 1;
}

void KissSplitter::EndPart(const std::uint8_t* frame, std::size_t length) {
  if (length == 0) return;
  ++m_frames;
  if (length > kLongestFrame) {
    ++m_framesTooLong;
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
      if (m_sink.Stopped()) break;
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
    if (m_sink.Stopped()) break;
  }
  return static_cast<std::size_t>(p - bytes);
}

void KissSplitter::Finish() {
  m_length = 0;
  m_escape = false;
}

}  // namespace kestul
