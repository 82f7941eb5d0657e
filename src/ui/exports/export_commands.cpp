// The exports take the captions and units from the channel catalogue and the value texts as
// the window shows them, and write Latin-1 bytes. Their files are written whole or not at all:
// a failure leaves the old file (or none) in place and is told in Text4 with the path and the
// reason.
#include "exports/export_commands.h"

#include <QAction>
#include <QFile>

#include "export/byte_sink.h"
#include "export/channel_texts.h"
#include "export/csv_export.h"
#include "export/jsonl_format.h"
#include "export/output_paths.h"
#include "export/tlm_report.h"
#include "frame/reception.h"
#include "intake/reader_choice.h"
#include "loads/load_controller.h"
#include "records/record_view.h"
#include "status_line.h"

namespace kestul::ui {
namespace {

const char* const kNoInputFile = "no input file";

// The records of the table as JSON Lines, each with its own reception: its time, the kind of
// its source and its station, as the batch decoder writes them.
std::string JsonLinesText(const RecordTable& table) {
  exporting::JsonLineWriter writer;
  std::string text;
  for (int n = 1; n <= table.RecordCount(); ++n) {
    const TlmRecord& record = table.Record(n);
    writer.Append(text,
                  {record.Timestamp, record.UtcMillis, exporting::SourceKindName(record.Source),
                   record.Station},
                  record.Values);
  }
  return text;
}

}  // namespace

ExportCommands::ExportCommands(const RecordModel& model, const RecordView& view,
                               const LoadController& loads, StatusLine& status, QObject* parent)
    : QObject(parent), m_model(model), m_view(view), m_loads(loads), m_status(status) {
  m_actions.csv = new QAction("Write CSV File", this);
  m_actions.csv->setObjectName("WriteCSVFile");
  connect(m_actions.csv, &QAction::triggered, this, &ExportCommands::ExportCsv);
  m_actions.jsonLines = new QAction("Write JSON Lines File", this);
  m_actions.jsonLines->setObjectName("WriteJsonLinesFile");
  connect(m_actions.jsonLines, &QAction::triggered, this, &ExportCommands::ExportJsonLines);
  m_actions.tlm = new QAction("Write TLM File", this);
  m_actions.tlm->setObjectName("WriteTLMFile");
  connect(m_actions.tlm, &QAction::triggered, this, &ExportCommands::ExportTlmReport);
}

void ExportCommands::Allow(bool allowed) {
  for (QAction* command : {m_actions.csv, m_actions.jsonLines, m_actions.tlm}) {
    command->setEnabled(allowed);
  }
}

std::vector<std::string> ExportCommands::LoadedInputs() const {
  std::vector<std::string> inputs = m_loads.Selection();
  inputs.push_back(m_model.InputPath);
  return inputs;
}

void ExportCommands::WriteExport(const std::string& path, const std::string& bytes) {
  const QString shown = QFile::decodeName(path.c_str());
  exporting::ByteSink file;
  const Status written = file.WriteWhole(path, bytes);
  if (written) {
    m_status.Show(shown + " has been written");
  } else {
    m_status.Show(shown +
                  " could not be written: " + QString::fromLocal8Bit(file.SystemReason().c_str()));
  }
}

void ExportCommands::ExportCsv() {
  const RecordModel& model = m_model;
  if (model.InputPath.empty()) {
    m_status.Show(kNoInputFile);
    return;
  }
  const std::string path = exporting::ExportPath(model.InputPath, "csv", LoadedInputs());
  WriteExport(path, exporting::CsvText(model.table, exporting::CatalogueCaptions(),
                                       m_view.DecimalSeparator()));
}

void ExportCommands::ExportTlmReport() {
  const RecordModel& model = m_model;
  if (model.InputPath.empty()) {
    m_status.Show(kNoInputFile);
    return;
  }
  const std::string path = exporting::ExportPath(model.InputPath, "tlm", LoadedInputs());
  WriteExport(path, exporting::TlmReportText(exporting::CatalogueCaptions(), m_view.ValuesShown(),
                                             exporting::CatalogueUnits()));
}

void ExportCommands::ExportJsonLines() {
  if (m_model.InputPath.empty()) {
    m_status.Show(kNoInputFile);
    return;
  }
  const std::string path = exporting::ExportPath(m_model.InputPath, "jsonl", LoadedInputs());
  WriteExport(path, JsonLinesText(m_model.table));
}

}  // namespace kestul::ui
