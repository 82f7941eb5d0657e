// What the file readers hand on and what they count. The readers cut a file into frames and
// load each into a frame buffer; whoever feeds them decides what a telemetry frame becomes
// (a record in the table, a CSV line) and whether the reading goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "frame/status.h"

namespace kestul {

// Frames between two progress points of a KISS reading.
inline constexpr std::int64_t kKissProgressFrames = 4096;
// Bytes of a KISS file read without a progress point before one is made all the same, so that
// a file with few or no frames in it (noise, a run of zeros) can be stopped and the window
// stays responsive.
inline constexpr std::size_t kKissProgressBytes = std::size_t{8} << 20;
// SatNOGS entries between two progress points.
inline constexpr std::int64_t kSatnogsProgressEntries = 100;

class ReaderSink {
 public:
  virtual ~ReaderSink() = default;
  // Text for the frame log that is no frame (the two SatNOGS summary lines).
  virtual void OnLogText(std::string_view /*text*/) {}
  // A telemetry frame in the buffer, its label set, and when and through whom it was received.
  // False when it was not stored; the reader goes on either way.
  virtual bool OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) = 0;
  // Progress at fixed points: k is the KISS frames read so far, or the SatNOGS entry index
  // counting down.
  virtual void OnProgress(std::int64_t /*k*/) {}
  // Asked right after each OnProgress: true ends the reading there.
  virtual bool StopRequested() const { return false; }
};

// What one reading of a file saw.
struct ReadOutcome {
  Status status = Status::Ok();      // failed: the file could not be opened or read (to its end)
  bool stopped = false;              // the sink ended the reading early
  std::int64_t frames = 0;           // KISS frames or SatNOGS entries handled
  std::int64_t framesTooLong = 0;    // KISS frames of more than 513 bytes
  std::int64_t linesTooLong = 0;     // SatNOGS entries whose frame has more than 512 bytes
  std::int64_t linesUnreadable = 0;  // SatNOGS entries whose frame is not hexadecimal
  std::int64_t headingsSetAside = 0;
  // The hash and size of every byte of the input, taken while it was read; known when the
  // reading went to the end (neither failed nor stopped).
  bool contentKnown = false;
  std::uint64_t contentHash = 0;
  std::uint64_t contentSize = 0;
};

}  // namespace kestul
