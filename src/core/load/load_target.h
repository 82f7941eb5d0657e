// What a load passes its frames through: the frame buffer, the sink of its records and, when
// someone reads it, the frame log; and the one step every telemetry frame takes, from a file or
// from a live stream: its log line, its one decoding into a Record, the record's annotation
// (limits), and the record to the sink.
#pragma once

#include <string>

#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "load/frame_log.h"
#include "load/load_observer.h"
#include "load/record.h"

namespace kestul {

// Where a load hands its telemetry frames when they are decoded elsewhere (kestul-cli decodes
// and formats blocks of them on other threads): the frame in the buffer with its reception, in
// the order read, between its source's start and end. The frame and the reception are valid
// during the call only.
class FrameHandOff {
 public:
  virtual ~FrameHandOff() = default;
  virtual void OnSourceStart(const SourceInfo& source) = 0;
  // True when the frame's record will be stored; the load counts it as stored, else dropped.
  virtual bool OnFrame(const FrameBuffer& frame, const Reception& reception, SourceKind kind) = 0;
  virtual void OnSourceDone(const SourceEnd& end) = 0;
};

// A step that adds to each record before any sink reads it (the limits' judgement).
class RecordStep {
 public:
  virtual ~RecordStep() = default;
  virtual void Annotate(Record& record) = 0;
};

struct LoadTarget {
  FrameBuffer& frame;
  RecordSink& sink;
  FrameLog* log = nullptr;     // no frame log is built without one
  RecordStep* step = nullptr;  // no annotation without one
  // The mission archive the records go into, never read as an input: another descriptor of an
  // SQLite file opened and closed in this process drops SQLite's locks on it.
  const std::string* archivePath = nullptr;
  // When set, telemetry frames and their sources' start and end go here undecoded, and the
  // sink and the step hear nothing: whoever takes them makes the records (DecodeReceived).
  FrameHandOff* handOff = nullptr;
};

// One source's records: made once per telemetry frame, from the frame in the target's buffer.
class RecordStage {
 public:
  explicit RecordStage(const LoadTarget& target) : m_target(target) {}
  RecordStage(const RecordStage&) = delete;
  RecordStage& operator=(const RecordStage&) = delete;

  // The source begins: its records carry its kind and name; the sink hears of it.
  void Start(const SourceInfo& source);
  // The telemetry frame in the buffer: its log line, its record to the sink. Counts what was
  // stored and what the sink did not take; a frame that is not stored costs no log line once
  // the log is full. True when the sink stored it.
  bool Store(const Reception& reception, LoadCounts& counts);
  // The same for a frame of a source of its own kind (a frame read back from the archive).
  bool Store(const Reception& reception, SourceKind kind, LoadCounts& counts);
  // The source has ended.
  void Done(const SourceEnd& end);

 private:
  const LoadTarget& m_target;
  std::string m_sourceName;
  Record m_record;
};

// The 26 lamp bits of a record's values (lamp j is bit j of channel 13).
std::uint32_t LampBitsOf(const ChannelValues& values);

// The one decoding of a telemetry frame in the buffer into a record: reception, label, values,
// lamps and the frame as received (the record points into the buffer and `reception`). The
// source's kind and name and the checks are left as they are.
void MakeRecord(const FrameBuffer& frame, const Reception& reception, Record& record);

// The values of a frame as received (FrameBuffer::Received), through `scratch`: the same values
// MakeRecord decodes from the buffer that held the frame.
void DecodeReceived(const std::uint8_t* frame, std::size_t size, FrameBuffer& scratch,
                    ChannelValues& values);

}  // namespace kestul
