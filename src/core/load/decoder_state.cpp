// The loads' shared step for telemetry frames, and the sum of two loads' counts.
#include "load/decoder_state.h"

#include "decode/frame_decoder.h"

namespace kestul {

// Every counter is summed, the other load's problems are appended after this one's, and the result
// counts as stopped if either load was.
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

void StoreTelemetryFrame(LoadTarget& target, LoadCounts& counts) {
  ++counts.telemetryFrames;
  // The frame is logged before it is stored, so a frame dropped for a full table still has its log
  // line.
  AppendFrameLog(target.frame, target.log);
  // A telemetry sink, when set, decides whether the frame was stored. Otherwise the frame is
  // decoded into the table, and false is counted as a drop.
  const bool stored = target.telemetrySink != nullptr
                          ? target.telemetrySink->OnTelemetryFrame(target.frame)
                          : DecodeTelemetryFrame(target.frame, target.table);
  if (stored) {
    ++counts.recordsStored;
  } else {
    ++counts.droppedTableFull;
  }
}

}  // namespace kestul
