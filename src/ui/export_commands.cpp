// The settings file read at start-up and the two text exports of the "TLM File" menu.
//
// The exports take the captions, value texts and units as the window shows them and write
// Latin-1 bytes. Their files are written whole or not at all: a failure leaves the old file
// (or none) in place and is told in Text4 with the path and the reason.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>

#include "export/channel_texts.h"
#include "export/csv_export.h"
#include "export/file_writer.h"
#include "export/output_paths.h"
#include "export/settings_file.h"
#include "export/tlm_report.h"
#include "form1.h"
#include "install_layout.h"

namespace kestul::ui {
namespace {

const char* const kNoInputFile = "no input file";

std::string Latin1Of(const QString& text) { return text.toLatin1().toStdString(); }

template <typename Widgets>
exporting::ChannelTexts TextsOf(const Widgets& widgets) {
  exporting::ChannelTexts texts;
  for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = Latin1Of(widgets[k]->text());
  return texts;
}

}  // namespace

void Form1::ReadSettings() {
  m_state.ImagePath = QFile::encodeName(DefaultImageFolder(m_programFolder) + "/").toStdString();
  const exporting::SettingsFileResult file = exporting::ReadSettingsFile(
      QFile::encodeName(SettingsFilePath(m_programFolder)).toStdString());
  // Start-up shows no message box; a settings file that is not read is told on the terminal.
  if (!file.note.empty()) std::fprintf(stderr, "kestul-decoder: %s\n", file.note.c_str());
  if (!file.settings) return;
  const exporting::Settings& settings = *file.settings;
  // The value is the prefix of screenshot paths as it stands: the file's bytes are the
  // file system's bytes.
  if (settings.imagePath) m_state.ImagePath = *settings.imagePath;
  if (settings.screenshotVisible) Command1->setVisible(*settings.screenshotVisible);
}

std::vector<std::string> Form1::LoadedInputs() const {
  std::vector<std::string> inputs = ListedPaths();
  inputs.push_back(m_state.InputPath);
  return inputs;
}

void Form1::WriteExport(const std::string& path, const std::string& bytes) {
  const QString shown = QFile::decodeName(path.c_str());
  const exporting::WriteResult result = exporting::WriteFileAtomically(path, bytes);
  if (result.ok) {
    Text4->setText(shown + " has been written");
  } else {
    Text4->setText(shown +
                   " could not be written: " + QString::fromLocal8Bit(result.reason.c_str()));
  }
}

void Form1::ExportCsv() {
  if (m_state.InputPath.empty()) {
    Text4->setText(kNoInputFile);
    return;
  }
  const std::string path = exporting::ExportPath(m_state.InputPath, "csv", LoadedInputs());
  WriteExport(path, exporting::CsvText(m_state.table, TextsOf(Option1), m_decimalSeparator));
}

void Form1::ExportTlmReport() {
  if (m_state.InputPath.empty()) {
    Text4->setText(kNoInputFile);
    return;
  }
  const std::string path = exporting::ExportPath(m_state.InputPath, "tlm", LoadedInputs());
  WriteExport(path, exporting::TlmReportText(TextsOf(Option1), TextsOf(Text1), TextsOf(Label2)));
}

}  // namespace kestul::ui
