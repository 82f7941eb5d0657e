// Shared pieces of the history window's tests: a mission with one-frame spikes at random
// places, and brute-force answers over raw frames to hold the sources and strips against.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history_source.h"
#include "memory_history_source.h"

namespace kestul::ui::testing {

// Passes of 240 frames 1 s apart every 97 minutes, with single-frame spikes (far above and
// below the curve) on randomly chosen frames of every channel.
inline std::vector<HistoryFrame> SpikyMission(std::uint32_t seed, int passes = 60) {
  std::vector<HistoryFrame> frames =
      SyntheticMission(1767225600000, passes, 240, 1000, 97 * 60000, seed);
  std::mt19937 random(seed + 1);
  std::uniform_int_distribution<std::size_t> pick(0, frames.size() - 1);
  for (int s = 0; s < 40; ++s) {
    HistoryFrame& frame = frames[pick(random)];
    for (std::size_t k = 0; k < kChannelCount; ++k)
      if (k != kSystemsOnChannel) frame.values[k] += (s % 2 == 0 ? 1000.0 : -1000.0) * (1 + s);
  }
  return frames;
}

// The summary of frames with fromMs <= time < toMs, read one by one.
inline ColumnStats BruteColumn(const std::vector<HistoryFrame>& frames, int channel,
                               std::int64_t fromMs, std::int64_t toMs) {
  ColumnStats s;
  for (const HistoryFrame& frame : frames) {
    if (frame.timeMs < fromMs || frame.timeMs >= toMs) continue;
    const double v = frame.values[static_cast<std::size_t>(channel)];
    if (s.count == 0) {
      s.min = s.max = v;
      s.firstMillis = frame.timeMs;
    }
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
    s.sum += v;
    s.lastMillis = frame.timeMs;
    ++s.count;
  }
  return s;
}

// Makes a source holding `frames`; the in-memory one here, an archive adapter in its own tests.
// A source that keeps values as frame fields puts into `frames` the values it holds (those the
// frame bytes decode to), so that the brute-force answers are over what it really keeps.
using SourceFactory =
    std::function<std::unique_ptr<HistorySource>(std::vector<HistoryFrame>& frames)>;

inline std::unique_ptr<HistorySource> MakeMemorySource(std::vector<HistoryFrame>& frames) {
  return std::make_unique<MemoryHistorySource>(frames);
}

// Writes `frames` into the archive at `path` (made when there is none) through the
// ArchiveWriter, each encoded as telemetry bytes; `frames` then holds the values the bytes
// decode to. Throws std::runtime_error when the archive cannot take them.
void WriteArchiveFrames(const std::string& path, std::vector<HistoryFrame>& frames);

// An ArchiveHistorySource over a real SQLite archive in a fresh temporary folder (removed with
// the source): each frame encoded as telemetry bytes and written through the ArchiveWriter.
std::unique_ptr<HistorySource> MakeArchiveSource(std::vector<HistoryFrame>& frames);

}  // namespace kestul::ui::testing
