// The open commands and the window's part of a load: reset, file dialog, the sorted list of
// paths, reading each file of it with its reader, and the observer steps between.
//
// While a load runs the open commands, the exports and the screenshot button are off, so that
// no load starts inside another one while events are let through and nothing half loaded is
// written. Esc or closing the window meanwhile ends the load at its next event point (before a
// file, at every hundredth SatNOGS entry, every 4096th KISS frame); what was stored stays.
// After a close the window then closes.
#include "loads/load_controller.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QWidget>
#include <algorithm>

#include "load/file_loads.h"
#include "load/file_order.h"
#include "load/record.h"
#include "loads/load_summary.h"
#include "loads/window_archive.h"
#include "status_line.h"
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

// The status line after a load, with what the archive says added after the load's own text.
QString WithArchiveText(const QString& loadText, const QString& shownPath,
                        const QString& archiveText) {
  if (archiveText.isEmpty()) return loadText;
  return loadText + (loadText == shownPath ? " - " : ", ") + archiveText;
}

}  // namespace

LoadController::LoadController(QWidget& window, RecordModel& model, StatusLine& status,
                               UserDialogs& dialogs)
    : QObject(&window), m_window(window), m_model(model), m_status(status), m_dialogs(dialogs) {
  m_widgets.openKiss = new QAction("Open KISS File", this);
  m_widgets.openKiss->setObjectName("MenuFileOpen");
  connect(m_widgets.openKiss, &QAction::triggered, this, &LoadController::OpenKissFile);
  m_widgets.openSatnogs = new QAction("Open SatNOGS CSV", this);
  m_widgets.openSatnogs->setObjectName("MnuOpenCSV");
  connect(m_widgets.openSatnogs, &QAction::triggered, this, &LoadController::OpenSatnogsCsv);
  m_widgets.fileList = new QListWidget;
  m_widgets.fileList->setObjectName("List3");
  m_widgets.fileList->setSortingEnabled(true);
  m_widgets.fileList->setFocusPolicy(Qt::NoFocus);
}

void LoadController::OpenKissFile() {
  RunOpenCommand("Open KISS File", kKissFilters, &LoadKissFile);
}

void LoadController::OpenSatnogsCsv() {
  RunOpenCommand("Open SatNOGS CSV", kCsvFilters, &LoadSatnogsFile);
}

void LoadController::SetSelection(std::vector<std::string> paths) {
  std::stable_sort(paths.begin(), paths.end(), ComesFirstInFileOrder);
  m_selection = std::move(paths);
  m_widgets.fileList->clear();
  for (const std::string& path : m_selection) m_widgets.fileList->addItem(new PathItem(path));
}

void LoadController::RunOpenCommand(const QString& title, const QStringList& filters,
                                    Reader reader) {
  if (m_loading || !MayOpen()) return;
  m_model.Reset();

  const OpenDialogResult result = m_dialogs.ChooseFilesToOpen(&m_window, title, filters);
  switch (result.outcome) {
    case OpenDialogResult::Outcome::kTooManyNames:
      m_dialogs.ShowMessage(&m_window, m_window.windowTitle(), QString::fromUtf8(kTooManyFiles),
                            QMessageBox::NoIcon);
      return;
    case OpenDialogResult::Outcome::kCancelled:
      // The files of the last selection are read again, with this command's reader.
      break;
    case OpenDialogResult::Outcome::kChosen: {
      std::vector<std::string> paths;
      for (const QString& path : result.paths) {
        if (!path.isEmpty()) paths.push_back(QFile::encodeName(path).toStdString());
      }
      SetSelection(std::move(paths));
      break;
    }
  }
  ReadSelection(reader);
}

void LoadController::LoadFiles(const std::vector<std::string>& paths) {
  if (m_loading || paths.empty() || !MayOpen()) return;
  m_model.Reset();
  std::vector<std::string> absolute;
  for (const std::string& path : paths) {
    if (!path.empty()) absolute.push_back(AbsolutePath(path));
  }
  SetSelection(std::move(absolute));
  ReadSelection(nullptr);
}

void LoadController::ReadSelection(Reader reader) {
  if (m_selection.empty()) return;
  // A copy: nothing started during the load may change what it reads.
  const std::vector<std::string> paths = m_selection;
  RecordModel& model = m_model;

  m_loading = true;
  m_stopRequested = false;
  m_widgets.openKiss->setEnabled(false);
  m_widgets.openSatnogs->setEnabled(false);
  emit CommandsAllowed(false);
  qApp->installEventFilter(this);
  // The table first: it decides what was stored; the archive takes every frame besides. The
  // window's thread only copies each frame into the archive's queue; when the queue is full the
  // reading waits for the worker, and the window's events run meanwhile.
  ArchiveSession archive = m_archive != nullptr ? m_archive->Start() : ArchiveSession{};
  if (archive.work) archive.work->Queue().SetWaitHook([] { QCoreApplication::processEvents(); });
  RecordFanOut both(
      {&model.tableSink, archive.work ? &archive.work->Sink() : static_cast<RecordSink*>(nullptr)});
  const std::string archivePath = archive.work ? archive.work->Queue().Path() : std::string();
  const LoadTarget target = archive.work
                                ? LoadTarget{model.frame, both, &model.log, nullptr, &archivePath}
                                : model.Target();
  LoadCounts total;
  bool readAny = false;
  for (const std::string& path : paths) {
    model.InputPath = path;
    m_status.Show(QFile::decodeName(QByteArray::fromStdString(path)));
    // Let the status line repaint; a stop or close chosen meanwhile ends the load here.
    QCoreApplication::processEvents();
    if (StopRequested()) break;
    const Reader read = reader != nullptr ? reader : &LoadFileOfItsKind;
    total += read(model.InputPath, target, *this);
    readAny = true;
    if (StopRequested()) break;
  }
  qApp->removeEventFilter(this);
  // The worker archives what it was handed and commits; the status line follows it.
  if (archive.work) archive.work->Finish();
  // Records of a file whose load was stopped before its end.
  model.TellAdded();
  m_loading = false;
  m_widgets.openKiss->setEnabled(true);
  m_widgets.openSatnogs->setEnabled(true);
  emit CommandsAllowed(true);
  m_window.unsetCursor();

  if (m_closeRequested) {
    m_window.close();
    return;
  }
  const QString shownPath = QFile::decodeName(QByteArray::fromStdString(model.InputPath));
  if (m_stopRequested) {
    m_status.Show(shownPath + ": load stopped, " + QString::number(model.table.RecordCount()) +
                  " records kept");
  } else if (readAny) {
    const QString loadText = LoadSummaryText(shownPath, total);
    m_shownText = WithArchiveText(loadText, shownPath, WindowArchive::StatusText(archive));
    m_status.Show(m_shownText);
    if (archive.work && !archive.work->IsFinished())
      FollowArchive(archive.work, loadText, shownPath);
  }
}

void LoadController::FollowArchive(const std::shared_ptr<ArchiveWork>& work,
                                   const QString& loadText, const QString& shownPath) {
  // The load's text with the worker's progress, until it has committed; only while the status
  // line still shows this load's text (a later message or load keeps its own).
  const std::weak_ptr<ArchiveWork> weak = work;
  auto update = [this, weak, loadText, shownPath] {
    const std::shared_ptr<ArchiveWork> w = weak.lock();
    if (!w || m_status.Text() != m_shownText) return;
    m_shownText = WithArchiveText(loadText, shownPath, w->ProgressText());
    m_status.Show(m_shownText);
  };
  connect(work.get(), &ArchiveWork::ProgressChanged, this, update);
}

bool LoadController::CloseWaitsForLoad() {
  if (!m_loading) return false;
  m_closeRequested = true;
  return true;
}

bool LoadController::eventFilter(QObject* watched, QEvent* event) {
  if (m_loading && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == &m_window) {
      m_stopRequested = true;
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void LoadController::OnFileStart() {
  if (!m_closeRequested) m_window.setCursor(Qt::WaitCursor);
}

void LoadController::OnProgress(std::int64_t k) {
  if (StopRequested()) return;
  m_status.ShowCount(QString::number(k));
  QCoreApplication::processEvents();
}

bool LoadController::StopRequested() const { return m_closeRequested || m_stopRequested; }

void LoadController::OnFileDone() {
  m_window.unsetCursor();
  m_model.TellAdded();
  if (m_closeRequested) return;
  emit FileRead();
}

}  // namespace kestul::ui
