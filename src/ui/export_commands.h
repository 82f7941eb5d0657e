// The two text exports of the "TLM File" menu: all records as CSV, the record on display as a
// TLM report, beside the file read last.
#pragma once

#include <string>
#include <vector>

namespace kestul::ui {

class Form1;
class LoadController;

class ExportCommands {
 public:
  ExportCommands(Form1& form, const LoadController& loads) : m_form(form), m_loads(loads) {}

  // All records into "<input>.csv", the record on display into "<input>.tlm", beside the file
  // read last; an input file of the load is never written over.
  void ExportCsv();
  void ExportTlmReport();

 private:
  // Writes an export file whole or not at all and tells the outcome in Text4.
  void WriteExport(const std::string& path, const std::string& bytes);
  // The input paths of the last load, which no export may write over.
  std::vector<std::string> LoadedInputs() const;

  Form1& m_form;
  const LoadController& m_loads;
};

}  // namespace kestul::ui
