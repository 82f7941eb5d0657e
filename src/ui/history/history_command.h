// The window's part for the mission history: the File menu command "Mission History..." (built
// and named here, put in the menu by the window) opens the non-modal history window over the
// mission archive, a pass chosen there is loaded from the archive into the record table, and
// the window follows new frames while a live pass runs.
//
// The window learns what happened through signals: PassLoaded after the table holds a pass
// (the view shows it as after a file load).
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "history_window.h"
#include "limits/limit_set.h"
#include "records/record_model.h"

class QAction;
class QWidget;

namespace kestul::ui {

class ArchiveHistorySource;
class LoadController;
class StatusLine;

class HistoryCommand : public QObject {
  Q_OBJECT
 public:
  // `window` is the history window's owner.
  HistoryCommand(QWidget& window, RecordModel& model, const LoadController& loads,
                 StatusLine& status);
  ~HistoryCommand() override;

  // The menu command "Mission History...", for the window's menu; triggered: Open.
  QAction* Command() const { return m_command; }

  // The archive read; DefaultArchivePath() unless set. A window already open reads the new one.
  void SetArchivePath(std::string path);
  const std::string& ArchivePath() const { return m_archivePath; }
  // conf.ini HISTORY_GAP_S.
  void SetGapSeconds(double seconds);
  // The limits file's ranges, drawn as limit lines in the history (an empty set: none).
  void SetLimits(const LimitSet& limits);
  const std::array<LimitLines, kChannelCount>& LimitLinesShown() const { return m_limitLines; }
  // Asked before a pass replaces the table; false keeps the table (a live session kept).
  void SetOpenCheck(std::function<bool()> check) { m_openCheck = std::move(check); }
  // True while a live pass is connected: then the window follows new frames.
  void SetLiveCheck(std::function<bool()> live) { m_liveCheck = std::move(live); }

  // The menu command: shows the window (made on first use) over the whole mission.
  void Open();
  // The window, once opened.
  HistoryWindow* Window() const { return m_historyWindow; }
  // Frames came into the archive (a fetch): an open window reads the mission again.
  void NewFramesArrived() {
    if (m_historyWindow) m_historyWindow->OnNewFrames();
  }

  // Loads the archived frames of [firstMs, lastMs] (the first 1000) into the record table as a
  // file load does, and tells it on the status line. The number of records loaded.
  int LoadPass(std::int64_t firstMs, std::int64_t lastMs);

 signals:
  // The table holds a pass from the archive: the view is to show it.
  void PassLoaded();

 private:
  void FollowLive();

  QWidget& m_window;
  QAction* m_command;
  RecordModel& m_model;
  const LoadController& m_loads;
  StatusLine& m_status;
  std::string m_archivePath;
  double m_gapSeconds;
  std::array<LimitLines, kChannelCount> m_limitLines{};
  std::function<bool()> m_openCheck;
  std::function<bool()> m_liveCheck;
  std::unique_ptr<ArchiveHistorySource> m_source;  // outlives the window (deleted first)
  QPointer<HistoryWindow> m_historyWindow;
  QTimer m_liveTimer;
};

}  // namespace kestul::ui
