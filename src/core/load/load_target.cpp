// The loads' shared step for telemetry frames, and the sum of two loads' counts.
#include "load/load_target.h"

namespace kestul {

LoadCounts& LoadCounts::operator+=(const LoadCounts& other) {
  files += other.files;
  frames += other.frames;
  telemetryFrames += other.telemetryFrames;
  recordsStored += other.recordsStored;
  framesTooLong += other.framesTooLong;
  linesTooLong += other.linesTooLong;
  linesUnreadable += other.linesUnreadable;
  droppedTableFull += other.droppedTableFull;
  unreadableFiles += other.unreadableFiles;
  headingsSetAside += other.headingsSetAside;
  problems.insert(problems.end(), other.problems.begin(), other.problems.end());
  stopped = stopped || other.stopped;
  return *this;
}

bool StoreTelemetryFrame(const LoadTarget& target, const Reception& reception, LoadCounts& counts) {
  ++counts.telemetryFrames;
  if (target.log != nullptr) AppendFrameLog(target.frame, *target.log);
  const bool stored = target.destination.OnTelemetryFrame(target.frame, reception);
  ++(stored ? counts.recordsStored : counts.droppedTableFull);
  return stored;
}

}  // namespace kestul
