// A small simulation of the satellite as seen from the ground: passes of telemetry frames with
// battery, solar panels, temperatures, modes, counters, status bits and attitude that behave
// plausibly from frame to frame and from pass to pass. Synthetic data only.
//
// Everything is deterministic for a seed: a private generator (splitmix64), plain IEEE double
// arithmetic and our own sine, so every compiler and build gives the same frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decode/record_table.h"

namespace kestul::framegen {

// The splitmix64 generator: tiny, fast and the same everywhere.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t Next();
  // 0 <= result < bound (bound > 0).
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
  // A double in [0, 1).
  double Uniform();
  // True with probability p.
  bool Chance(double p) { return Uniform() < p; }
  // A bell-shaped deviation of about `scale` (sum of four uniforms).
  double Noise(double scale);

 private:
  std::uint64_t m_state;
};

// sin and cos from + - * / only, so that results never depend on the maths library.
double Sine(double radians);
double Cosine(double radians);

// One telemetry frame: its reception time and the engineering values of channels 0..45
// (channel 46 follows from channel 40's bits when the frame is encoded).
struct SimFrame {
  std::int64_t timeMs = 0;  // milliseconds since 1970-01-01 00:00:00 UTC
  ChannelValues values{};
};

// 2024-05-14 06:31:12 UTC, the reception time of the first frame.
inline constexpr std::int64_t kFirstFrameMs = 1715668272000;

class TelemetrySimulation {
 public:
  explicit TelemetrySimulation(std::uint64_t seed);
  ~TelemetrySimulation();
  TelemetrySimulation(const TelemetrySimulation&) = delete;
  TelemetrySimulation& operator=(const TelemetrySimulation&) = delete;

  // The frames of the next pass over the station: `frameCount` frames 2 to 3 seconds apart.
  // The first pass begins at kFirstFrameMs; each later one an orbit or two after the last.
  std::vector<SimFrame> NextPass(int frameCount);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace kestul::framegen
