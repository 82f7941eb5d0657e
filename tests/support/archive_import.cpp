// Frames into a load destination for the archive's tests: see archive_import.h.
#include "support/archive_import.h"

#include <cstring>

#include "load/file_loads.h"
#include "load/load_target.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace kestul::testsupport {

// The FrameBuffer and the silent LoadObserver live only for this call; the null third member of
// LoadTarget is passed as is, and LoadKissFile's counts are returned unchanged.
LoadCounts ImportKissFile(const std::string& path, RecordSink& destination) {
  FrameBuffer buffer;
  LoadObserver quiet;
  return LoadKissFile(path, LoadTarget{buffer, destination, nullptr}, quiet);
}

void LoadTelemetryBytes(const std::uint8_t* bytes, FrameBuffer& buffer) {
  // One command byte and then the 90 telemetry bytes, the layout that LoadFrame receives from a
  // reader; command 0 is a KISS data frame.
  std::uint8_t frame[1 + 90];
  frame[0] = 0;
  std::memcpy(frame + 1, bytes, 90);
  buffer.LoadFrame(frame, sizeof frame);
}

SimulatedFrames SimulateFrames(std::int64_t count, std::uint64_t seed, int passFrames) {
  SimulatedFrames out;
  out.times.reserve(static_cast<std::size_t>(count));
  out.bytes.reserve(static_cast<std::size_t>(count) * 90);
  framegen::TelemetrySimulation simulation(seed);
  for (std::int64_t left = count; left > 0;) {
    // The last pass may be shorter: a count of 500 with 240 frames per pass gives passes of 240,
    // 240 and 20.
    const int n = left < passFrames ? static_cast<int>(left) : passFrames;
    for (const framegen::SimFrame& frame : simulation.NextPass(n)) {
      const framegen::TelemetryFrame bytes = framegen::EncodeTelemetryFrame(frame.values);
      out.times.push_back(frame.timeMs);
      out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    }
    left -= n;
  }
  return out;
}

}  // namespace kestul::testsupport
