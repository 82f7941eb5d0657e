// The KISS push parser: fed the bytes of a capture or a TNC's stream in pieces of any size, it
// cuts them at FEND, undoes the transpositions and hands each frame over whole. It knows
// nothing of what a frame means.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/frame_buffer.h"

namespace kestul {

// The longest frame the buffer takes: the command byte and 512 frame bytes.
inline constexpr std::size_t kLongestFrame = kLastPosition + 1;

// Receives every frame the splitter finds, its transpositions undone, command byte first.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `frame` holds 1 to 513 bytes and is valid during the call only.
  virtual void OnFrame(const std::uint8_t* frame, std::size_t length) = 0;
  // Asked after every frame: true makes the splitter take no more bytes of the piece it is
  // reading (the reading is being ended).
  virtual bool Stopped() const { return false; }
};

class KissSplitter {
 public:
  explicit KissSplitter(FrameSink& sink) : m_sink(sink) {}

  // Reads the next bytes of the stream. Every part that a FEND ends is a frame; empty parts
  // are passed over. FESC TFEND and FESC TFESC stand for one data byte; a FESC before any
  // other byte, or at the end of a part, is an ordinary byte, and the byte after it is read
  // normally. A FESC at the end of a piece waits for the next piece. A part longer than 513
  // bytes once its transpositions are undone is counted and not handed over. Returns the
  // bytes taken: all of them, unless the sink stopped after a frame.
  std::size_t Feed(const std::uint8_t* bytes, std::size_t size);
  std::size_t Feed(std::string_view bytes) {
    return Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  // The stream has ended: the bytes after its last FEND are no frame and are let go. The
  // splitter is then ready for a new stream; its counts go on.
  void Finish();

  // Parts a FEND ended that were not empty: the frames handed over and those too long.
  std::int64_t Frames() const { return m_frames; }
  std::int64_t FramesTooLong() const { return m_framesTooLong; }

 private:
  // Copies unescaped bytes into the part; past 513 only the fact that it is too long is kept.
  void Put(const std::uint8_t* bytes, std::size_t count);
  void Put(std::uint8_t byte) { Put(&byte, 1); }
  void EndPart(const std::uint8_t* frame, std::size_t length);

  FrameSink& m_sink;
  // The part read so far; m_length stops at kLongestFrame + 1 (too long).
  std::array<std::uint8_t, kLongestFrame> m_part{};
  std::size_t m_length = 0;
  bool m_escape = false;  // the last byte read was a FESC whose meaning the next byte decides
  std::int64_t m_frames = 0;
  std::int64_t m_framesTooLong = 0;
};

}  // namespace kestul
