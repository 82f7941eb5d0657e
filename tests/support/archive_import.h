// Frames into a load destination: a KISS capture loaded by the core's load, and telemetry frames of
// the simulated satellite as raw frame buffers. For the archive's tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame_buffer.h"
#include "load/load_observer.h"
#include "load/record.h"
#include "support/record_feed.h"

namespace kestul::testsupport {

// Loads the capture at `path` into `destination` as the program's loads do (one source,
// OnSourceStart ... OnSourceDone, each telemetry frame with its reception).
LoadCounts ImportKissFile(const std::string& path, RecordSink& destination);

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
