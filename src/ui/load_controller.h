// The window's loads: the open commands, files given as arguments or dropped, the selection
// of paths and reading each of them with its reader. It is the readers' observer: it shows
// their progress, lets pending window events run at each step and ends the load when Esc is
// pressed or the window is closing.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "load/decoder_state.h"
#include "load/load_observer.h"

namespace kestul::ui {

class Form1;
class UserDialogs;

// Where an entry of List3 keeps its path as the file system's bytes.
inline constexpr int kPathBytesRole = Qt::UserRole + 1;

class LoadController : public QObject, public LoadObserver {
  Q_OBJECT
 public:
  using Reader = LoadCounts (*)(const std::string& path, const LoadTarget& target,
                                LoadObserver& observer);

  LoadController(Form1& form, UserDialogs& dialogs);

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

  // What every load does first: the catalogue on the window, empty value boxes, an empty
  // table. A live session starts the same way.
  void ResetForLoad();

  // LoadObserver: the window's part of a load.
  void OnFileStart() override;
  void OnProgress(std::int64_t k) override;
  void OnFileDone() override;
  bool StopRequested() const override;

 protected:
  // Esc pressed anywhere in the window while a load runs.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunOpenCommand(const QString& title, const QStringList& filters, Reader reader);
  void SetSelection(std::vector<std::string> paths);
  void EnableCommandsOutsideLoads(bool enabled);
  // `reader` null: each file with the reader its name and first byte choose.
  void ReadSelection(Reader reader);

  Form1& m_form;
  UserDialogs& m_dialogs;
  std::vector<std::string> m_selection;
  bool m_loading = false;
  bool m_closeRequested = false;
  bool m_stopRequested = false;  // Esc during the load
};

}  // namespace kestul::ui
