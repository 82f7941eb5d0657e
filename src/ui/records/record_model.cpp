// The window's records and what it tells of them.
#include "records/record_model.h"

namespace kestul::ui {

RecordModel::RecordModel(QObject* parent) : QObject(parent) {}

void RecordModel::Reset() {
  table.Reset();
  // The frame log holds the last load only.
  log.Clear();
  m_told = 0;
  emit RecordsReset();
}

void RecordModel::TellAdded() {
  const int count = table.RecordCount();
  // A table emptied without Reset starts the count again.
  if (count < m_told) m_told = 0;
  if (count == m_told) return;
  const int first = m_told + 1;
  m_told = count;
  emit RecordsAdded(first, count);
}

void RecordModel::SetCurrentRecord(int n) {
  if (n == m_current) return;
  m_current = n;
  emit CurrentRecordChanged(n);
}

}  // namespace kestul::ui
