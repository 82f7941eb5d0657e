// The telemetry frames a reader delivered, collected by the reader fuzz targets to compare
// them with a plain reading of the same input.
#pragma once

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "intake/load_observer.h"

namespace kestul::fuzz {

struct Telemetry {
  std::string label;
  std::string hexDump;
  bool operator==(const Telemetry& other) const {
    return label == other.label && hexDump == other.hexDump;
  }
};

// Collects every telemetry frame instead of storing it.
class CollectingSink : public TelemetrySink {
 public:
  bool OnTelemetryFrame(const FrameBuffer& frame) override {
    KESTUL_FUZZ_CHECK(frame.FrameBits().size() == 720);
    frames.push_back({frame.TimestampLabel(), frame.HexDump()});
    return true;
  }
  std::vector<Telemetry> frames;
};

}  // namespace kestul::fuzz
