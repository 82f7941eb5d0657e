// The loads' shared step for telemetry frames, and the sum of two loads' counts.
#include "load/load_target.h"

#include "decode/frame_decoder.h"

namespace kestul {

// Adds every count, appends the other's problems after this one's so their order is kept, and
// stays stopped once either load was stopped.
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

// kAllLamps has the low kLampCount bits set. The negated comparison is also false for NaN, so NaN,
// negative values and values above kAllLamps all give 0. A fraction in range is truncated by the
// cast.
std::uint32_t LampBitsOf(const ChannelValues& values) {
  constexpr std::uint32_t kAllLamps = (std::uint32_t{1} << kLampCount) - 1;
  // Channel 13 is a whole number of at most 26 bits; anything else has no lamp lit.
  const double bits = values[kSystemsOnChannel];
  if (!(bits >= 0 && bits <= kAllLamps)) return 0;
  return static_cast<std::uint32_t>(bits) & kAllLamps;
}

// Label, station and frame are views into the buffer and the reception, so the record is usable
// only while both stay unchanged.
void MakeRecord(const FrameBuffer& frame, const Reception& reception, Record& record) {
  record.utcMillis = reception.utcMillis;
  record.station = reception.station;
  record.label = frame.TimestampLabel();
  DecodeValues(frame, record.values);
  // Must follow DecodeValues, since the lamps are read from the values just decoded.
  record.lamps = LampBitsOf(record.values);
  record.frame = frame.Received();
  record.frameSize = frame.ReceivedSize();
}

void DecodeReceived(const std::uint8_t* frame, std::size_t size, FrameBuffer& scratch,
                    ChannelValues& values) {
  // Loading the bytes into the scratch buffer lets the same DecodeValues that MakeRecord uses read
  // them, so handed-off frames decode the same way.
  scratch.LoadFrame(frame, size);
  DecodeValues(scratch, values);
}

// The name is copied into the stage so that record.sourceName, a view, outlives the caller's
// SourceInfo. Either the hand-off or the sink hears of the start, never both.
void RecordStage::Start(const SourceInfo& source) {
  m_sourceName = source.name;
  m_record.sourceKind = source.kind;
  m_record.sourceName = m_sourceName;
  if (m_target.handOff != nullptr) {
    m_target.handOff->OnSourceStart(source);
  } else {
    m_target.sink.OnSourceStart(source);
  }
}

// The kind stays in m_record, so later calls of the two-argument Store keep it too.
bool RecordStage::Store(const Reception& reception, SourceKind kind, LoadCounts& counts) {
  m_record.sourceKind = kind;
  return Store(reception, counts);
}

bool RecordStage::Store(const Reception& reception, LoadCounts& counts) {
  // Counted before either path, so after each call telemetryFrames equals recordsStored plus
  // droppedTableFull.
  ++counts.telemetryFrames;
  const FrameBuffer& frame = m_target.frame;
  if (m_target.log != nullptr) AppendFrameLog(frame, *m_target.log);
  if (m_target.handOff != nullptr) {
    // The hand-off decides whether the frame counts as stored; no record is built here and the
    // step does not run.
    const bool handedStored = m_target.handOff->OnFrame(frame, reception, m_record.sourceKind);
    ++(handedStored ? counts.recordsStored : counts.droppedTableFull);
    return handedStored;
  }
  Record& record = m_record;
  MakeRecord(frame, reception, record);
  // m_record is reused for every frame, so checks left by the previous frame's step would remain
  // without this reset.
  record.checks = nullptr;
  if (m_target.step != nullptr) m_target.step->Annotate(record);
  const bool stored = m_target.sink.OnRecord(record);
  ++(stored ? counts.recordsStored : counts.droppedTableFull);
  return stored;
}

// Mirrors Start: only one of the hand-off and the sink hears of the end.
void RecordStage::Done(const SourceEnd& end) {
  if (m_target.handOff != nullptr) {
    m_target.handOff->OnSourceDone(end);
    return;
  }
  m_target.sink.OnSourceDone(end);
}

}  // namespace kestul
