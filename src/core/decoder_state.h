// Everything one run of the decoder holds: the frame buffer, the frame log, the record table
// and the paths that name the outputs. The window and the batch decoder each own one.
#pragma once

#include <string>

#include "decode/record_table.h"
#include "intake/frame_buffer.h"
#include "intake/frame_log.h"
#include "intake/load_observer.h"

namespace kestul {

struct DecoderState {
  FrameBuffer frame;
  FrameLog log;
  RecordTable table;
  std::string InputPath;  // the file being read, or read last; names every output
  std::string ImagePath;  // prefix of screenshot file names
  // When set, telemetry frames go here instead of into the table.
  TelemetrySink* telemetrySink = nullptr;
};

// The readers' step for a telemetry frame in the buffer: its frame log line, then the decoded
// record into the sink or the table. Counts what was stored and what the full table dropped.
void StoreTelemetryFrame(DecoderState& state, LoadCounts& counts);

}  // namespace kestul
