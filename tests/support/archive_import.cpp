// Frames into a load destination for the archive's tests: see archive_import.h.
#include "support/archive_import.h"

#include <cstring>

#include "frame/reception.h"
#include "intake/kiss_reader.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace kestul::testsupport {
namespace {

class DestinationSink : public ReaderSink {
 public:
  explicit DestinationSink(FrameDestination& destination) : m_destination(destination) {}
  void OnTelemetryFrame(const FrameBuffer& frame) override {
    Reception reception;
    reception.utcMillis = UtcMillisFromLabel(frame.TimestampLabel());
    m_destination.OnTelemetryFrame(frame, reception);
  }

 private:
  FrameDestination& m_destination;
};

}  // namespace

ReadOutcome ImportKissFile(const std::string& path, FrameDestination& destination) {
  destination.OnSourceStart(SourceInfo{SourceKind::kKissFile, path});
  DestinationSink sink(destination);
  FrameBuffer buffer;
  const ReadOutcome outcome = FeedKissFile(path, buffer, sink);
  destination.OnSourceDone(outcome.status.IsOk() && !outcome.stopped);
  return outcome;
}

void LoadTelemetryBytes(const std::uint8_t* bytes, FrameBuffer& buffer) {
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
