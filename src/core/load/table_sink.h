// The record table as a load's sink: each record into the next slot of the table.
#pragma once

#include "decode/record_table.h"
#include "load/record.h"

namespace kestul {

class TableSink : public RecordSink {
 public:
  explicit TableSink(RecordTable& table) : m_table(table) {}
  // The record into the next slot, with its label and reception; false (storing nothing) when
  // the table is full.
  bool OnRecord(const Record& record) override;

 private:
  RecordTable& m_table;
};

}  // namespace kestul
