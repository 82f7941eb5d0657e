// The window's records: what every load, live session and pass from the archive fills (the
// frame buffer, the frame log, the record table through its sink) and the path read last, which
// names the outputs. The window's parts follow it through its signals: the records were emptied
// for a new load, records were added, another record is on display.
#pragma once

#include <QObject>
#include <string>

#include "decode/record_table.h"
#include "frame/frame_buffer.h"
#include "load/frame_log.h"
#include "load/load_target.h"
#include "load/table_sink.h"

namespace kestul::ui {

class RecordModel : public QObject {
  Q_OBJECT
 public:
  explicit RecordModel(QObject* parent = nullptr);

  // What a load fills: the buffer, the log and the table.
  LoadTarget Target() { return {frame, tableSink, &log}; }

  // A new load, live session or pass begins: an empty table and log, then RecordsReset.
  void Reset();
  // The records stored since the last reset or call are told by RecordsAdded, when there are any.
  void TellAdded();

  // The record on display, from 1. The record view keeps it where its scroll bar stands.
  int CurrentRecord() const { return m_current; }
  // Puts record n on display: CurrentRecordChanged when it is another one.
  void SetCurrentRecord(int n);

  // Read and filled in place by the loads and the window's parts.
  FrameBuffer frame;
  FrameLog log;
  RecordTable table;
  TableSink tableSink{table};
  std::string InputPath;  // the file being read, or read last; names every output

 signals:
  // The table is empty for a new load, live session or pass.
  void RecordsReset();
  // Records first..last (from 1) are new in the table.
  void RecordsAdded(int first, int last);
  // Record n is on display now.
  void CurrentRecordChanged(int n);

 private:
  int m_told = 0;  // records told by RecordsAdded since the last reset
  int m_current = 1;
};

}  // namespace kestul::ui
