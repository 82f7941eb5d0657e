// A load into a record table, as the tests and fuzzers read captures and exports through the
// program's own readers: the frame buffer, the frame log, the table and the table's sink.
#pragma once

#include "decode/record_table.h"
#include "frame/frame_buffer.h"
#include "load/frame_log.h"
#include "load/load_target.h"
#include "load/table_sink.h"

namespace kestul::testsupport {

struct TableLoad {
  TableLoad() = default;
  TableLoad(const TableLoad&) = delete;
  TableLoad& operator=(const TableLoad&) = delete;

  // What a load fills: the buffer, the log and the table.
  LoadTarget Target() { return {frame, tableSink, &log}; }

  FrameBuffer frame;
  FrameLog log;
  RecordTable table;
  TableSink tableSink{table};
};

}  // namespace kestul::testsupport
