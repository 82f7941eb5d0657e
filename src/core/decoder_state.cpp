// The readers' shared step for telemetry frames.
#include "decoder_state.h"

#include "decode/frame_decoder.h"

namespace kestul {

// Adds each counter of `other` and appends its problems after this one's, in order; `stopped`
// stays true once either side has it.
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

void StoreTelemetryFrame(DecoderState& state, LoadCounts& counts) {
  ++counts.telemetryFrames;
  // The log line is written before the record is stored, so a frame dropped by a full table still
  // appears in the frame log.
  AppendFrameLog(state.frame, state.log);
  const bool stored = state.telemetrySink != nullptr
                          ? state.telemetrySink->OnTelemetryFrame(state.frame)
                          : DecodeTelemetryFrame(state.frame, state.table);
  // Any false result is counted as droppedTableFull, whether the sink refused the frame or the
  // table already held 1000 records.
  if (stored) {
    ++counts.recordsStored;
  } else {
    ++counts.droppedTableFull;
  }
}

}  // namespace kestul
