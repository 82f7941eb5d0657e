// What a load fills, and what the window holds besides. A load passes every frame through the
// frame buffer, writes the frame log and puts each telemetry frame either into the record
// table (the window) or into a sink that streams it (the batch decoder).
#pragma once

#include <string>

#include "decode/record_table.h"
#include "frame/frame_buffer.h"
#include "load/frame_log.h"
#include "load/load_observer.h"

namespace kestul {

struct LoadTarget {
  FrameBuffer frame;
  FrameLog log;
  RecordTable table;
  // When set, telemetry frames go here instead of into the table.
  TelemetrySink* telemetrySink = nullptr;
};

// The window's run of the decoder: a load target and the paths that name its outputs.
struct DecoderState : LoadTarget {
  std::string InputPath;  // the file being read, or read last; names every output
  std::string ImagePath;  // prefix of screenshot file names
};

// The step for a telemetry frame in the buffer: its frame log line, then the decoded record
// into the sink or the table. Counts what was stored and what the full table dropped; a frame
// the full table drops costs no decoding, and no log line once the log is full.
void StoreTelemetryFrame(LoadTarget& target, LoadCounts& counts);

}  // namespace kestul
