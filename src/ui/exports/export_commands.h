// The text exports of the "TLM File" menu: all records as CSV or as JSON Lines, the record on
// display as a TLM report, beside the file read last. It builds and names the three commands of
// the menu; the window puts them in it.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "records/record_model.h"

class QAction;

namespace kestul::ui {

class LoadController;
class RecordView;
class StatusLine;

// The commands of the "TLM File" menu.
struct ExportActions {
  QAction* csv = nullptr;        // WriteCSVFile, "Write CSV File"
  QAction* jsonLines = nullptr;  // WriteJsonLinesFile, "Write JSON Lines File"
  QAction* tlm = nullptr;        // WriteTLMFile, "Write TLM File"
};

class ExportCommands : public QObject {
  Q_OBJECT
 public:
  ExportCommands(const RecordModel& model, const RecordView& view, const LoadController& loads,
                 StatusLine& status, QObject* parent = nullptr);

  // The commands, for the window's menu.
  const ExportActions& Actions() const { return m_actions; }
  // The commands on or off: off while a load runs.
  void Allow(bool allowed);

  // All records into "<input>.csv", the record on display into "<input>.tlm", beside the file
  // read last; an input file of the load is never written over.
  void ExportCsv();
  void ExportTlmReport();
  // All records into "<input>.jsonl", one JSON object a line, for dashboards.
  void ExportJsonLines();

 private:
  // Writes an export file whole or not at all and tells the outcome on the status line.
  void WriteExport(const std::string& path, const std::string& bytes);
  // The input paths of the last load, which no export may write over.
  std::vector<std::string> LoadedInputs() const;

  ExportActions m_actions;
  const RecordModel& m_model;
  const RecordView& m_view;
  const LoadController& m_loads;
  StatusLine& m_status;
};

}  // namespace kestul::ui
