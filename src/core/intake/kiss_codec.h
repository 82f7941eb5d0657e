// The KISS codec: the framing bytes, the push splitter that cuts a byte stream into frames, the
// writers of frames and timestamp frames, and the one step that says what a frame means (a
// timestamp that labels the frames after it, or a telemetry frame). A capture file, a TNC's
// stream, the live capture, framegen and the benchmarks all go through it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/frame_buffer.h"

namespace kestul {

// Framing bytes: a frame lies between two FENDs; FEND and FESC inside a frame are written as
// FESC TFEND and FESC TFESC.
inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// The command byte of a timestamp frame.
inline constexpr std::uint8_t kTimestampCommand = 9;

// The longest frame the buffer takes: the command byte and 512 frame bytes.
inline constexpr std::size_t kLongestFrame = kLastPosition + 1;

// ---- Writing ----

// Appends one frame (command byte first): FEND, the bytes with FEND and FESC transposed, FEND.
void AppendKissFrame(std::string& out, const std::uint8_t* frame, std::size_t length);
// Appends bytes of a frame with FEND and FESC transposed, without the FENDs around them.
void AppendKissBytes(std::string& out, const std::uint8_t* bytes, std::size_t length);

// Appends a timestamp frame of the binary form: command 9, then 8 bytes of big-endian
// milliseconds since 1970-01-01 UTC.
void AppendKissTimestamp(std::string& out, std::uint64_t millis);

// Appends a timestamp frame of the text form: command 9, the label, and one 0x00 byte that the
// reader drops with every frame's last byte, so that the label reads back whole.
void AppendKissTextTimestamp(std::string& out, std::string_view label);

// ---- Reading ----

// Receives every frame the splitter finds, its transpositions undone, command byte first.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `frame` holds 1 to 513 bytes and is valid during the call only.
  virtual void OnFrame(const std::uint8_t* frame, std::size_t length) = 0;
  // Asked after every frame: true makes the splitter take no more bytes of the piece it is
  // reading (the reading is being ended).
  virtual bool StopRequested() const { return false; }
  // The bytes of a part too long to be a frame, transpositions undone, as they are read, so
  // that a sink can pass such a part on without holding it: the first call holds at least its
  // first 514 bytes, the calls after it the rest in pieces of any size. OnLongPartEnd follows
  // once a FEND has ended the part, or with `complete` false when the stream ended first.
  virtual void OnLongPartBytes(const std::uint8_t* /*bytes*/, std::size_t /*count*/) {}
  virtual void OnLongPartEnd(bool /*complete*/) {}
};

// The push parser: fed the bytes of a capture or a TNC's stream in pieces of any size, it cuts
// them at FEND, undoes the transpositions and hands each frame over whole. It knows nothing of
// what a frame means.
class KissSplitter {
 public:
  explicit KissSplitter(FrameSink& sink) : m_sink(sink) {}

  // Reads the next bytes of the stream. Every part that a FEND ends is a frame; empty parts
  // are passed over. FESC TFEND and FESC TFESC stand for one data byte; a FESC before any
  // other byte, or at the end of a part, is an ordinary byte, and the byte after it is read
  // normally. A FESC at the end of a piece waits for the next piece. A part longer than 513
  // bytes once its transpositions are undone is counted and not handed over as a frame (its
  // bytes go to OnLongPartBytes as they come). Returns the
  // bytes taken: all of them, unless the sink asked to stop after a frame.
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

// What a frame was, once taken.
enum class KissFrameKind { kTimestamp, kTelemetry, kOther };

// The frame step shared by every KISS source: each frame is loaded into the buffer; a timestamp
// frame sets the label, and the reception time, that the telemetry frames after it take.
class KissFrameStep {
 public:
  // `utcMillis` is the reception time that goes with the buffer's label as it stands (a label
  // left by an earlier file).
  explicit KissFrameStep(std::int64_t utcMillis) : m_utcMillis(utcMillis) {}

  // A timestamp frame (command byte 9) of exactly 8 bytes after the command byte, the first of
  // them 0x00, holds big-endian milliseconds since 1970: the label is that time as
  // "YYYY-MM-DD HH:MM:SS" (UTC) and the reception time is exact. Any other timestamp frame
  // holds the label's text, and the reception time is the label's if it names a UTC time. A
  // frame with 90 bytes after the command byte is telemetry.
  KissFrameKind Take(FrameBuffer& buffer, const std::uint8_t* frame, std::size_t length);

  // The reception time of the label: milliseconds since 1970-01-01 UTC, or kNoUtcTime.
  std::int64_t UtcMillis() const { return m_utcMillis; }
  // A label set from outside (the arrival time of a live frame) and its time.
  void SetUtcMillis(std::int64_t utcMillis) { m_utcMillis = utcMillis; }

 private:
  std::int64_t m_utcMillis;
};

}  // namespace kestul
