// The record table as a load's destination: each telemetry frame decoded into the next record.
#pragma once

#include "decode/record_table.h"
#include "load/frame_destination.h"

namespace kestul {

class TableDestination : public FrameDestination {
 public:
  explicit TableDestination(RecordTable& table) : m_table(table) {}
  // Decodes the frame into the next record, with the buffer's label; false (decoding nothing)
  // when the table is full.
  bool OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) override;

 private:
  RecordTable& m_table;
};

}  // namespace kestul
