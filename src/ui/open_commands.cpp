// The open commands and the window's part of a load: reset, file dialog, the sorted list of
// paths, reading each listed file with its reader, and the observer steps between.
//
// While a load runs the open commands, the exports and the screenshot button are off, so that
// no load starts inside another one while events are let through and nothing half loaded is
// written. Closing the window meanwhile ends the load at its next event point (before a file,
// at a hundredth SatNOGS line), which then closes the window.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

#include "form1.h"
#include "intake/reader_choice.h"
#include "load/file_loads.h"
#include "load/file_order.h"
#include "load_summary.h"
#include "user_dialogs.h"

namespace kestul::ui {
namespace {

const QStringList kKissFilters = {"KISS Files (*.kss)", "All Files (*)"};
const QStringList kCsvFilters = {"CSV Files (*.csv)", "All Files (*)"};
const char* const kTooManyFiles = "Es wurden zu viele Dateien ausgew\u00e4hlt!";

// List3 keeps its paths in alphabetical order with letter case not counting. Each entry holds
// the path's bytes as the file system has them (a name need not be valid UTF-8); its text is
// what is shown.
class PathItem : public QListWidgetItem {
 public:
  explicit PathItem(const std::string& path)
      : QListWidgetItem(QFile::decodeName(QByteArray::fromStdString(path))) {
    setData(kPathBytesRole, QByteArray::fromStdString(path));
  }
  bool operator<(const QListWidgetItem& other) const override {
    return ComesFirstInFileOrder(data(kPathBytesRole).toByteArray().toStdString(),
                                 other.data(kPathBytesRole).toByteArray().toStdString());
  }
};

Form1::Reader ReaderFor(const std::string& path) {
  return ChooseReader(path) == InputKind::kKiss ? &ReadKissFile : &ReadSatnogsCsv;
}

}  // namespace

void Form1::OpenKissFile() { RunOpenCommand("Open KISS File", kKissFilters, &ReadKissFile); }

void Form1::OpenSatnogsCsv() { RunOpenCommand("Open SatNOGS CSV", kCsvFilters, &ReadSatnogsCsv); }

void Form1::ResetForLoad() {
  ApplyChannelCatalogue();
  for (QLineEdit* box : Text1) box->clear();
  m_state.table.Reset();
  // The frame log holds the last load only.
  m_state.log.Clear();
  m_logShown = 0;
}

void Form1::SetList3(const std::vector<std::string>& paths) {
  List3->clear();
  for (const std::string& path : paths) List3->addItem(new PathItem(path));
  List3->sortItems();
}

std::vector<std::string> Form1::ListedPaths() const {
  std::vector<std::string> paths;
  for (int row = 0; row < List3->count(); ++row) {
    paths.push_back(List3->item(row)->data(kPathBytesRole).toByteArray().toStdString());
  }
  return paths;
}

void Form1::RunOpenCommand(const QString& title, const QStringList& filters, Reader reader) {
  if (m_loading) return;
  ResetForLoad();

  const OpenDialogResult result = m_dialogs->ChooseFilesToOpen(this, title, filters);
  switch (result.outcome) {
    case OpenDialogResult::Outcome::kTooManyNames:
      m_dialogs->ShowMessage(this, windowTitle(), QString::fromUtf8(kTooManyFiles),
                             QMessageBox::NoIcon);
      return;
    case OpenDialogResult::Outcome::kCancelled:
      // The files of the last selection are read again, with this command's reader.
      break;
    case OpenDialogResult::Outcome::kChosen: {
      std::vector<std::string> paths;
      if (!result.names.contains(QChar(u'\0'))) {
        paths.push_back(QFile::encodeName(result.names).toStdString());
      } else {
        const QStringList pieces = result.names.split(QChar(u'\0'));
        const QString& folder = pieces.front();
        for (qsizetype i = 1; i < pieces.size(); ++i) {
          // The separator goes in also when the folder ends with one ("/" + "/" + name).
          if (!pieces[i].isEmpty())
            paths.push_back(QFile::encodeName(folder + "/" + pieces[i]).toStdString());
        }
      }
      SetList3(paths);
      break;
    }
  }
  ReadListedFiles(reader);
}

void Form1::LoadFiles(const QStringList& paths) {
  std::vector<std::string> bytes;
  for (const QString& path : paths) bytes.push_back(QFile::encodeName(path).toStdString());
  LoadFiles(bytes);
}

void Form1::LoadFiles(const std::vector<std::string>& paths) {
  if (m_loading || paths.empty()) return;
  ResetForLoad();
  std::vector<std::string> absolute;
  for (const std::string& path : paths) {
    if (!path.empty()) absolute.push_back(AbsolutePath(path));
  }
  SetList3(absolute);
  ReadListedFiles(nullptr);
}

void Form1::EnableCommandsOutsideLoads(bool enabled) {
  // During a load nothing may start another load, write what is only half loaded, or take a
  // picture of it.
  MenuFileOpen->setEnabled(enabled);
  MnuOpenCSV->setEnabled(enabled);
  WriteCSVFile->setEnabled(enabled);
  WriteTLMFile->setEnabled(enabled);
  Command1->setEnabled(enabled);
}

void Form1::ReadListedFiles(Reader reader) {
  const std::vector<std::string> paths = ListedPaths();
  if (paths.empty()) return;

  m_loading = true;
  EnableCommandsOutsideLoads(false);
  LoadCounts total;
  bool readAny = false;
  for (const std::string& path : paths) {
    m_state.InputPath = path;
    Text4->setText(QFile::decodeName(QByteArray::fromStdString(path)));
    // Let the status line repaint; a close chosen meanwhile ends the load here.
    QCoreApplication::processEvents();
    if (m_closeRequested) break;
    const Reader read = reader != nullptr ? reader : ReaderFor(m_state.InputPath);
    total += read(m_state.InputPath, m_state, *this);
    readAny = true;
    if (m_closeRequested) break;
  }
  m_loading = false;
  EnableCommandsOutsideLoads(true);
  unsetCursor();

  if (m_closeRequested) {
    close();
    return;
  }
  SyncFrameLog();
  if (readAny) {
    Text4->setText(
        LoadSummaryText(QFile::decodeName(QByteArray::fromStdString(m_state.InputPath)), total));
  }
}

void Form1::SyncFrameLog() {
  // Text5 shows the frame log; only the part added since the last time is appended.
  const std::string& log = m_state.log.Text();
  if (log.size() <= m_logShown) return;
  QString added =
      QString::fromLatin1(log.data() + m_logShown, static_cast<qsizetype>(log.size() - m_logShown));
  added.replace("\r\n", "\n");
  m_logShown = log.size();
  QTextCursor cursor(Text5->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(added);
}

void Form1::OnFileStart() {
  if (!m_closeRequested) setCursor(Qt::WaitCursor);
}

void Form1::OnProgress(std::int64_t k) {
  if (m_closeRequested) return;
  Text2->setText(QString::number(k));
  QCoreApplication::processEvents();
}

bool Form1::StopRequested() const { return m_closeRequested; }

void Form1::OnFileDone() {
  unsetCursor();
  if (m_closeRequested) return;
  SelectChannel(5);
  Option1[5]->setChecked(true);
  RefreshRecordView();
  SyncFrameLog();
}

}  // namespace kestul::ui
