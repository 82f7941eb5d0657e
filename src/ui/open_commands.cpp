// The open commands and the window's part of a load: reset, file dialog, the sorted list of
// paths, reading each listed file with its reader, and the observer steps between.
//
// While a load runs the two open commands are off, so that no load starts inside another
// one while events are let through. Closing the window meanwhile only hides it; the load
// stops at its next check and closes the window then.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextCursor>

#include "form1.h"
#include "intake/kiss_reader.h"
#include "intake/satnogs_reader.h"
#include "load_summary.h"
#include "user_dialogs.h"

namespace kestul::ui {
namespace {

const QStringList kKissFilters = {"KISS Files (*.kss)", "All Files (*)"};
const QStringList kCsvFilters = {"CSV Files (*.csv)", "All Files (*)"};
const char* const kTooManyFiles = "Es wurden zu viele Dateien ausgew\u00e4hlt!";

// List3 keeps its paths in alphabetical order with letter case not counting.
class PathItem : public QListWidgetItem {
 public:
  explicit PathItem(const QString& text) : QListWidgetItem(text) {}
  bool operator<(const QListWidgetItem& other) const override {
    const int order = QString::compare(text(), other.text(), Qt::CaseInsensitive);
    return order != 0 ? order < 0 : text() < other.text();
  }
};

Form1::Reader ReaderFor(const QString& path) {
  if (path.endsWith(".kss", Qt::CaseInsensitive)) return &ReadKissFile;
  return &ReadSatnogsCsv;
}

}  // namespace

void Form1::OpenKissFile() { RunOpenCommand("Open KISS File", kKissFilters, &ReadKissFile); }

void Form1::OpenSatnogsCsv() { RunOpenCommand("Open SatNOGS CSV", kCsvFilters, &ReadSatnogsCsv); }

void Form1::ResetForLoad() {
  ApplyChannelCatalogue();
  for (QLineEdit* box : Text1) box->clear();
  m_state.table.Reset();
}

void Form1::SetList3(const QStringList& paths) {
  List3->clear();
  for (const QString& path : paths) List3->addItem(new PathItem(path));
  List3->sortItems();
}

void Form1::RunOpenCommand(const QString& title, const QStringList& filters, Reader reader) {
  if (m_loading || !EndLiveBeforeOpen()) return;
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
      QStringList paths;
      if (!result.names.contains(QChar(u'\0'))) {
        paths << result.names;
      } else {
        const QStringList pieces = result.names.split(QChar(u'\0'));
        const QString& folder = pieces.front();
        for (qsizetype i = 1; i < pieces.size(); ++i) {
          // The separator goes in also when the folder ends with one ("/" + "/" + name).
          if (!pieces[i].isEmpty()) paths << folder + "/" + pieces[i];
        }
      }
      SetList3(paths);
      break;
    }
  }
  ReadListedFiles(reader);
}

void Form1::LoadFiles(const QStringList& paths) {
  if (m_loading || paths.isEmpty() || !EndLiveBeforeOpen()) return;
  ResetForLoad();
  QStringList absolute;
  for (const QString& path : paths) absolute << QFileInfo(path).absoluteFilePath();
  SetList3(absolute);
  ReadListedFiles(nullptr);
}

void Form1::ReadListedFiles(Reader reader) {
  QStringList paths;
  for (int row = 0; row < List3->count(); ++row) paths << List3->item(row)->text();
  if (paths.isEmpty()) return;

  m_loading = true;
  MenuFileOpen->setEnabled(false);
  MnuOpenCSV->setEnabled(false);
  LoadCounts total;
  bool readAny = false;
  for (const QString& path : paths) {
    m_state.InputPath = QFile::encodeName(path).toStdString();
    Text4->setText(path);
    // Let the status line repaint; a close chosen meanwhile ends the load here.
    QCoreApplication::processEvents();
    if (m_closeRequested) break;
    const Reader read = reader != nullptr ? reader : ReaderFor(path);
    total += read(m_state.InputPath, m_state, *this);
    readAny = true;
    if (m_closeRequested) break;
  }
  m_loading = false;
  MenuFileOpen->setEnabled(true);
  MnuOpenCSV->setEnabled(true);
  unsetCursor();

  if (m_closeRequested) {
    close();
    return;
  }
  SyncFrameLog();
  if (readAny) Text4->setText(LoadSummaryText(QFile::decodeName(m_state.InputPath.c_str()), total));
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

void Form1::OnProgress(int k) {
  if (m_closeRequested) return;
  Text2->setText(QString::number(k));
  QCoreApplication::processEvents();
}

void Form1::OnFileDone() {
  unsetCursor();
  if (m_closeRequested) return;
  SelectChannel(5);
  Option1[5]->setChecked(true);
  RefreshRecordView();
  SyncFrameLog();
}

}  // namespace kestul::ui
