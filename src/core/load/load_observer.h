// What a load tells whoever runs it: the observer told of each file and of progress and asked
// whether to stop, and the counts of what was read and what was not stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame_buffer.h"
#include "frame/status.h"

namespace kestul {

// A file that could not be read, and why: a failed status with the system's text.
struct LoadProblem {
  std::string path;
  Status status;
  bool operator==(const LoadProblem& other) const {
    return path == other.path && status == other.status;
  }
};

// What one load (or one file of it) read, and everything it could not store.
struct LoadCounts {
  std::int64_t files = 0;             // files read to their end
  std::int64_t frames = 0;            // frames (KISS parts, SatNOGS lines) handled
  std::int64_t telemetryFrames = 0;   // telemetry frames decoded or dropped
  std::int64_t recordsStored = 0;     // telemetry frames the destination stored
  std::int64_t framesTooLong = 0;     // KISS frames of more than 513 bytes, skipped
  std::int64_t linesTooLong = 0;      // SatNOGS lines whose frame has more than 512 bytes
  std::int64_t linesUnreadable = 0;   // SatNOGS lines whose frame cannot be read as hexadecimal
  std::int64_t droppedTableFull = 0;  // telemetry frames the destination did not store (full)
  std::int64_t unreadableFiles = 0;   // files that could not be opened or read
  std::int64_t headingsSetAside = 0;  // first lines of SatNOGS files taken for a heading
  std::vector<LoadProblem> problems;  // one per unreadable file
  bool stopped = false;               // the observer ended the load before its end

  LoadCounts& operator+=(const LoadCounts& other);
  // Frames that reached no record for a reason the user should hear of.
  std::int64_t Skipped() const {
    return framesTooLong + linesTooLong + linesUnreadable + droppedTableFull;
  }
};

// Whoever runs a load: told when each file begins and ends and of progress, and asked whether
// to stop. Every method has an empty default, which is what a run without a user wants.
class LoadObserver {
 public:
  virtual ~LoadObserver() = default;
  // A file is about to be read.
  virtual void OnFileStart() {}
  // Progress at fixed points: SatNOGS every hundredth entry (k = the entry index, counting
  // down), KISS every 4096 frames (k = frames read so far in this file).
  virtual void OnProgress(std::int64_t /*k*/) {}
  // A file is done, read to its end or not.
  virtual void OnFileDone() {}
  // Asked right after each OnProgress and before each file: true ends the load there; what
  // was stored stays, and LoadCounts.stopped is set.
  virtual bool StopRequested() const { return false; }
};

}  // namespace kestul
