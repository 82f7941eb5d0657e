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

// The settings file is small; a larger file is not ours and is ignored as a whole, so that no
// line cut off at the limit is applied.
constexpr qint64 kSettingsMaxBytes = 1 << 20;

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
  QFile file(SettingsFilePath(m_programFolder));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.read(kSettingsMaxBytes + 1);
  if (bytes.size() > kSettingsMaxBytes) return;  // not a settings file: the defaults stay
  const exporting::Settings settings = exporting::ParseSettings(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // The value is the prefix of screenshot paths as it stands: the file's bytes are the
  // file system's bytes.
  if (settings.imagePath) m_state.ImagePath = *settings.imagePath;
  if (settings.screenshotVisible) Command1->setVisible(*settings.screenshotVisible);
}

std::vector<std::string> Form1::LoadedInputs() const {
  std::vector<std::string> inputs;
  for (int row = 0; row < List3->count(); ++row) {
    inputs.push_back(QFile::encodeName(List3->item(row)->text()).toStdString());
  }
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
