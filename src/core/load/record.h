// A telemetry frame after its one decoding: the Record, and the sinks that take it.
//
// A load (a file, a pipe, a live connection) makes one Record per telemetry frame, once: where
// and when the frame was received, its label, the 47 values, the 26 lamps and the frame exactly
// as received. Every output is a RecordSink behind one RecordFanOut: the window's record table,
// the CSV stream, JSON Lines, line protocol, the archive, InfluxDB and MQTT read the same record
// and never decode the frame again. When limits are loaded, their stage annotates the record
// before the fan-out (`checks`), so that every sink reads the same judgement.
//
// Around the records of each source a sink hears OnSourceStart and OnSourceDone; the end
// carries what the reader learnt while it read (the content's hash and size), so that no sink
// ever opens the input again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/record_table.h"
#include "frame/reception.h"

namespace kestul {

struct RecordChecks;  // limits/record_checks.h

struct SourceInfo {
  SourceKind kind = SourceKind::kKissFile;
  std::string name;  // the file's path, or host:port of a live connection
};

// What a source's reading ended with.
struct SourceEnd {
  // Read to its end: neither stopped nor cut short by a read error.
  bool complete = false;
  // The content hash and size of every byte read (a file, a pipe, a copy of a pipe), known when
  // the source was read to its end; a live connection has none.
  bool contentKnown = false;
  std::uint64_t contentHash = 0;
  std::uint64_t contentSize = 0;
};

struct Record {
  // Reception.
  std::int64_t utcMillis = kNoUtcTime;  // UTC milliseconds, or kNoUtcTime when not known
  SourceKind sourceKind = SourceKind::kKissFile;
  std::string_view sourceName;  // the file's path, or host:port
  std::string_view station;     // the SatNOGS station, or empty
  std::string_view label;       // the timestamp label, at most 19 characters

  ChannelValues values{};   // channels 0..46
  std::uint32_t lamps = 0;  // bit j: lamp j lit

  // The frame as received: the command byte and every frame byte.
  const std::uint8_t* frame = nullptr;
  std::size_t frameSize = 0;

  // The limits' judgement of this record, or null when no limits are loaded.
  const RecordChecks* checks = nullptr;
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // A source begins: a file is about to be read, a live connection is up.
  virtual void OnSourceStart(const SourceInfo& /*source*/) {}
  // A record, valid during the call only. False when it was not stored (a full table); the
  // load counts it as dropped.
  virtual bool OnRecord(const Record& record) = 0;
  // The source has ended.
  virtual void OnSourceDone(const SourceEnd& /*end*/) {}
};

// Each record to every sink, in order; the first one decides whether it was stored.
class RecordFanOut : public RecordSink {
 public:
  explicit RecordFanOut(std::vector<RecordSink*> sinks) : m_sinks(std::move(sinks)) {}
  void OnSourceStart(const SourceInfo& source) override {
    for (RecordSink* s : m_sinks) s->OnSourceStart(source);
  }
  bool OnRecord(const Record& record) override {
    bool stored = true;
    bool first = true;
    for (RecordSink* s : m_sinks) {
      const bool ok = s->OnRecord(record);
      if (first) stored = ok;
      first = false;
    }
    return stored;
  }
  void OnSourceDone(const SourceEnd& end) override {
    for (RecordSink* s : m_sinks) s->OnSourceDone(end);
  }

 private:
  std::vector<RecordSink*> m_sinks;
};

}  // namespace kestul
