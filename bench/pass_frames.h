// The frames the live benchmarks send: a simulated pass as KISS data frames, one string each
// (FEND, command byte 0, the 90 frame bytes transposed, FEND).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "intake/kiss_codec.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace kestul::bench {

inline std::vector<std::string> PassFrames() {
  framegen::TelemetrySimulation simulation(7);
  std::vector<std::string> frames;
  for (const auto& f : simulation.NextPass(240)) {
    const auto frame = framegen::EncodeTelemetryFrame(f.values);
    std::vector<std::uint8_t> kiss{0};
    kiss.insert(kiss.end(), frame.begin(), frame.end());
    std::string bytes;
    AppendKissFrame(bytes, kiss.data(), kiss.size());
    frames.push_back(bytes);
  }
  return frames;
}

}  // namespace kestul::bench
