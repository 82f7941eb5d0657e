// A load into the record table: the frame buffer, the frame log, the table (as the load's
// sink) and the path of the file being read, which names the outputs.
#pragma once

#include <string>

#include "decode/record_table.h"
#include "frame/frame_buffer.h"
#include "load/frame_log.h"
#include "load/load_target.h"
#include "load/table_sink.h"

namespace kestul {

struct DecoderState {
  DecoderState() = default;
  DecoderState(const DecoderState&) = delete;
  DecoderState& operator=(const DecoderState&) = delete;

  // What a load fills: the buffer, the log and the table.
  LoadTarget Target() { return {frame, tableSink, &log}; }

  FrameBuffer frame;
  FrameLog log;
  RecordTable table;
  TableSink tableSink{table};
  std::string InputPath;  // the file being read, or read last; names every output
};

}  // namespace kestul
