// The record table as a load's sink.
#include "load/table_sink.h"

namespace kestul {

bool TableSink::OnRecord(const Record& record) {
  TlmRecord* slot = m_table.NextSlot();
  if (slot == nullptr) return false;
  slot->Timestamp.assign(record.label);
  slot->Values = record.values;
  slot->UtcMillis = record.utcMillis;
  slot->Source = record.sourceKind;
  slot->Station.assign(record.station);
  m_table.Commit();
  return true;
}

}  // namespace kestul
