// The text exports of the "TLM File" menu: all records as CSV or as JSON Lines, the record on
// display as a TLM report, beside the file read last.
#pragma once

#include <string>
#include <vector>

#include "records/record_model.h"

namespace kestul::ui {

class LoadController;
class RecordView;
class StatusLine;

class ExportCommands {
 public:
  ExportCommands(const RecordModel& model, const RecordView& view, const LoadController& loads,
                 StatusLine& status)
      : m_model(model), m_view(view), m_loads(loads), m_status(status) {}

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

  const RecordModel& m_model;
  const RecordView& m_view;
  const LoadController& m_loads;
  StatusLine& m_status;
};

}  // namespace kestul::ui
