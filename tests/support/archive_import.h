// Frames into a load destination the way a load hands them: a KISS capture read by the core's
// reader, each telemetry frame with the reception time of its label; and telemetry frames of the
// simulated satellite as raw frame buffers. For the archive's tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame_buffer.h"
#include "intake/reader_sink.h"
#include "load/frame_destination.h"

namespace kestul::testsupport {

// Reads the capture at `path` into `destination` as one source (OnSourceStart ... OnSourceDone).
ReadOutcome ImportKissFile(const std::string& path, FrameDestination& destination);

// Loads `bytes` (the 90 bytes after the command byte) into `buffer` as a reader does.
void LoadTelemetryBytes(const std::uint8_t* bytes, FrameBuffer& buffer);

// The 90 frame bytes of `count` frames of the simulated satellite (seed `seed`), pass after
// pass, and their reception times.
struct SimulatedFrames {
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> bytes;  // 90 per frame
  const std::uint8_t* Frame(std::size_t i) const { return bytes.data() + 90 * i; }
};
SimulatedFrames SimulateFrames(std::int64_t count, std::uint64_t seed, int passFrames = 240);

}  // namespace kestul::testsupport
