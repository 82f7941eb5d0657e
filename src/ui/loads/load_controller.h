// The window's loads: the open commands, files given as arguments or dropped, the selection
// of paths (List3) and reading each of them with its reader. It builds and names the two open
// commands of the File menu and List3; the window puts them in their places. It is the readers'
// observer: it shows their progress, lets pending window events run at each step and ends the
// load when Esc is pressed or the window is closing. Every load begins with an empty record
// model; the controller tells the window through its signals when a load begins and ends and
// when a file has been read.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "load/load_observer.h"
#include "records/record_model.h"

class QAction;
class QListWidget;
class QWidget;

namespace kestul::ui {

class ArchiveWork;
class StatusLine;
class UserDialogs;
class WindowArchive;

// Where an entry of List3 keeps its path as the file system's bytes.
inline constexpr int kPathBytesRole = Qt::UserRole + 1;

// The elements of the loads.
struct LoadWidgets {
  QAction* openKiss = nullptr;      // MenuFileOpen, "Open KISS File"
  QAction* openSatnogs = nullptr;   // MnuOpenCSV, "Open SatNOGS CSV"
  QListWidget* fileList = nullptr;  // List3, the selection
};

class LoadController : public QObject, public LoadObserver {
  Q_OBJECT
 public:
  using Reader = LoadCounts (*)(const std::string& path, const LoadTarget& target,
                                LoadObserver& observer);

  // `window` is the window whose events the load lets run, and which it closes when a close
  // waited for the load.
  LoadController(QWidget& window, RecordModel& model, StatusLine& status, UserDialogs& dialogs);

  // The elements, for the window to place.
  const LoadWidgets& Elements() const { return m_widgets; }

  // Asked before files are opened; false keeps them from being opened (a live session the user
  // keeps). Without it files are always opened.
  void SetOpenCheck(std::function<bool()> check) { m_openCheck = std::move(check); }
  // Where every load's telemetry frames are archived too; without it nothing is archived.
  void SetArchive(WindowArchive* archive) { m_archive = archive; }

  void OpenKissFile();
  void OpenSatnogsCsv();
  // Loads paths (the file system's bytes) as one selection, each with the reader its name
  // and first byte choose.
  void LoadFiles(const std::vector<std::string>& paths);
  bool IsLoading() const { return m_loading; }
  // The paths of the last selection, in reading order; List3 shows them.
  const std::vector<std::string>& Selection() const { return m_selection; }
  // The window is being closed. During a load the load ends at its next step and closes the
  // window then: returns true when the close has to wait for that.
  bool CloseWaitsForLoad();

  // LoadObserver: the window's part of a load.
  void OnFileStart() override;
  void OnProgress(std::int64_t k) override;
  void OnFileDone() override;
  bool StopRequested() const override;

 signals:
  // A load begins (false) or has ended (true): whatever may not run during a load is off (the
  // open commands turn themselves off).
  void CommandsAllowed(bool allowed);
  // A file of the load has been read and the window is staying: the view shows it.
  void FileRead();

 protected:
  // Esc pressed anywhere in the window while a load runs.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunOpenCommand(const QString& title, const QStringList& filters, Reader reader);
  void SetSelection(std::vector<std::string> paths);
  bool MayOpen() const { return !m_openCheck || m_openCheck(); }
  // `reader` null: each file with the reader its name and first byte choose.
  void ReadSelection(Reader reader);
  // The status line follows the load's archiving until it has committed.
  void FollowArchive(const std::shared_ptr<ArchiveWork>& work, const QString& loadText,
                     const QString& shownPath);

  QWidget& m_window;
  LoadWidgets m_widgets;
  RecordModel& m_model;
  StatusLine& m_status;
  UserDialogs& m_dialogs;
  std::function<bool()> m_openCheck;
  WindowArchive* m_archive = nullptr;
  std::vector<std::string> m_selection;
  bool m_loading = false;
  bool m_closeRequested = false;
  bool m_stopRequested = false;  // Esc during the load
  QString m_shownText;           // what the end of the last load showed on the status line
};

}  // namespace kestul::ui
