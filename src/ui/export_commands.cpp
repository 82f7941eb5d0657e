// The exports take the captions and units from the channel catalogue and the value texts as
// the window shows them, and write Latin-1 bytes. Their files are written whole or not at all:
// a failure leaves the old file (or none) in place and is told in Text4 with the path and the
// reason.
#include "export_commands.h"

#include <QFile>
#include <QLineEdit>

#include "export/channel_texts.h"
#include "export/csv_export.h"
#include "export/file_writer.h"
#include "export/output_paths.h"
#include "export/tlm_report.h"
#include "form1.h"
#include "load_controller.h"

namespace kestul::ui {
namespace {

const char* const kNoInputFile = "no input file";

// The value boxes' texts, which came from Latin-1 bytes.
exporting::ChannelTexts ValuesShown(const Form1& form) {
  exporting::ChannelTexts texts;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    texts[k] = form.Text1[k]->text().toLatin1().toStdString();
  }
  return texts;
}

}  // namespace

std::vector<std::string> ExportCommands::LoadedInputs() const {
  std::vector<std::string> inputs = m_loads.Selection();
  inputs.push_back(m_form.State().InputPath);
  return inputs;
}

void ExportCommands::WriteExport(const std::string& path, const std::string& bytes) {
  const QString shown = QFile::decodeName(path.c_str());
  const Status written = exporting::WriteFileAtomically(path, bytes);
  if (written) {
    m_form.Text4->setText(shown + " has been written");
  } else {
    m_form.Text4->setText(
        shown + " could not be written: " + QString::fromLocal8Bit(written.Reason().c_str()));
  }
}

void ExportCommands::ExportCsv() {
  const DecoderState& state = m_form.State();
  if (state.InputPath.empty()) {
    m_form.Text4->setText(kNoInputFile);
    return;
  }
  const std::string path = exporting::ExportPath(state.InputPath, "csv", LoadedInputs());
  WriteExport(path, exporting::CsvText(state.table, exporting::CatalogueCaptions(),
                                       m_form.DecimalSeparator()));
}

void ExportCommands::ExportTlmReport() {
  const DecoderState& state = m_form.State();
  if (state.InputPath.empty()) {
    m_form.Text4->setText(kNoInputFile);
    return;
  }
  const std::string path = exporting::ExportPath(state.InputPath, "tlm", LoadedInputs());
  WriteExport(path, exporting::TlmReportText(exporting::CatalogueCaptions(), ValuesShown(m_form),
                                             exporting::CatalogueUnits()));
}

}  // namespace kestul::ui
