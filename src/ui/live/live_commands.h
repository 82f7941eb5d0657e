// The window's part of live decoding: the File menu command that connects to a KISS TNC or
// disconnects (MnuConnectTnc, which it builds and names; the window puts it in the menu), the
// question before files are opened while connected, and the view that follows the records as
// they arrive.
#pragma once

#include <QObject>
#include <memory>

#include "export/settings_file.h"
#include "live/live_publishing.h"
#include "records/record_model.h"
#include "user_dialogs.h"

class QAction;
class QWidget;

namespace kestul::ui {

class ChannelCharts;
class LiveSource;
class LoadController;
class RecordView;
class StatusLine;
class WindowArchive;

// The parts of the window live decoding shows its records and its state with.
struct LiveViews {
  RecordView* records = nullptr;
  ChannelCharts* charts = nullptr;
  StatusLine* status = nullptr;
};

class LiveCommands : public QObject {
  Q_OBJECT
 public:
  // `window` is the dialogs' parent.
  LiveCommands(QWidget& window, RecordModel& model, LiveViews views, UserDialogs& dialogs,
               const LoadController& loads);
  ~LiveCommands() override;

  // The menu command, for the window's menu; triggered: Toggle.
  QAction* Command() const { return m_command; }
  // The command on or off: off while a load runs.
  void Allow(bool allowed);

  // The menu command: the connect dialog, or disconnecting while connected.
  void Toggle();
  // Starts the publishing the settings ask for, opens the capture file, empties the table as
  // a load does and connects. A capture file that cannot be written or publishing that cannot
  // start is told on the status line and nothing else changes.
  void Connect(const LiveSettings& settings);
  void Disconnect();
  // While connected, asks to disconnect. False when the user keeps the connection.
  bool EndBeforeOpen();
  // Where live frames are archived too; without it nothing is archived.
  void SetArchive(WindowArchive* archive) { m_archive = archive; }
  // conf.ini's settings of sharing with the SatNOGS DB: the connect dialog's first proposal
  // (SHARE_FRAMES, CALLSIGN, LOCATOR or LATITUDE and LONGITUDE, NORAD_ID), and the DB's URL and
  // rate (SATNOGS_URL, SHARE_RATE).
  void SetSatnogsSettings(const exporting::Settings& settings);
  // The limits of a session: `judge` annotates each record, `episodes` follows them behind the
  // record table. Without them a session has no limits.
  void SetLimits(RecordStep* judge, RecordSink* episodes) {
    m_limitsJudge = judge;
    m_limitsEpisodes = episodes;
  }
  // The live source while connected (or trying to connect), else null.
  LiveSource* Source() const { return m_source.get(); }
  LivePublishing& Publishing() { return m_publishing; }

 signals:
  // A session has begun with an empty table.
  void SessionStarted();
  // Frames have arrived; their records are in the table (as far as it takes them) and on view.
  void RecordsArrived();

 private:
  // New frames: the status line tells what came. The view has followed the model's new records.
  void ShowNewRecords();
  // The source's state, then what the publishers told last.
  QString StatusText() const;
  void ShowStatus();
  // The publishers of the session that ended have stopped: the status line adds their end
  // while it still shows the end of the session.
  void ShowPublishingEnd(const QStringList& lines);
  QWidget& m_window;
  QAction* m_command;
  RecordModel& m_model;
  LiveViews m_views;
  UserDialogs& m_dialogs;
  const LoadController& m_loads;
  LivePublishing m_publishing;  // before the source, which hands frames to it
  std::unique_ptr<LiveSource> m_source;
  QString m_endText;  // the status line when the last session ended
  WindowArchive* m_archive = nullptr;
  LiveSettings m_satnogsProposal;  // its SatNOGS fields only
  RecordStep* m_limitsJudge = nullptr;
  RecordSink* m_limitsEpisodes = nullptr;
};

}  // namespace kestul::ui
