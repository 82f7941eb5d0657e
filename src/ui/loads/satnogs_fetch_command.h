// The window's fetch from the SatNOGS DB: the File menu command "Fetch from SatNOGS DB..."
// (MnuFetchSatnogs, built and named here, put in the menu by the window) asks for a range and
// the satellite, then fetches the frames every station heard into the mission archive on a
// thread of its own, while a progress dialog shows the pages read and can cancel. The end is
// told on the status line, and FramesFetched lets the history window read the mission again.
//
// The token comes from KESTUL_SATNOGS_TOKEN, then the user's credentials file beside conf.ini;
// the DB's URL and the proposed NORAD ID from conf.ini (SATNOGS_URL, NORAD_ID).
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <atomic>
#include <string>
#include <thread>

#include "export/settings_file.h"
#include "user_dialogs.h"

class QAction;
class QWidget;

namespace kestul::ui {

class StatusLine;
class WindowArchive;

class SatnogsFetchCommand : public QObject {
  Q_OBJECT
 public:
  // `window` is the dialogs' parent.
  SatnogsFetchCommand(QWidget& window, StatusLine& status, UserDialogs& dialogs);
  // A fetch still running is cancelled and waited for.
  ~SatnogsFetchCommand() override;

  // The menu command, for the window's menu; triggered: Choose.
  QAction* Command() const { return m_command; }
  void SetArchive(WindowArchive* archive) { m_archive = archive; }
  // conf.ini's SATNOGS_URL and NORAD_ID.
  void SetSettings(const exporting::Settings& settings);

  // The menu command: the range's dialog, then Fetch.
  void Choose();
  // Fetches `choice` into the archive; told on the status line (a choice that does not do is
  // told there at once).
  void Fetch(const FetchChoice& choice);
  bool Running() const { return m_worker.joinable() && !m_done; }
  // The progress dialog while a fetch runs.
  QProgressDialog* Progress() const { return m_progress; }

 signals:
  // A fetch has ended: `text` is what the status line says; frames may have come.
  void FramesFetched(const QString& text);

 private:
  void ShowProgress(const QString& text);
  void End(const QString& text);

  QWidget& m_window;
  QAction* m_command;
  StatusLine& m_status;
  UserDialogs& m_dialogs;
  WindowArchive* m_archive = nullptr;
  QString m_url;
  QString m_norad;
  QPointer<QProgressDialog> m_progress;
  std::atomic<bool> m_stop{false};
  bool m_done = true;
  std::thread m_worker;
};

}  // namespace kestul::ui
