// The table of decoded records.
#include "decode/record_table.h"

namespace kestul {

RecordTable::RecordTable() : m_slots(kCapacity) {
  // Room for a full timestamp in every slot, so that decoding reuses the buffers.
  for (TlmRecord& slot : m_slots) slot.Timestamp.reserve(24);
}

void RecordTable::Reset() {
  m_count = 0;
  m_hasCount = true;
}

TlmRecord* RecordTable::NextSlot() {
  if (IsFull()) return nullptr;
  return &m_slots[static_cast<std::size_t>(m_count)];
}

void RecordTable::Commit() {
  if (IsFull()) return;
  ++m_count;
  m_hasCount = true;
}

}  // namespace kestul
