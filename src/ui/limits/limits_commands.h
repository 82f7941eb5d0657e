// The window's limits: the limits file found at start (the one last loaded, else limits.ini
// beside the program or in the user's config folder, as conf.ini), File menu "Load Limits..."
// (remembered for the next start in the user's config folder, file "limits-path"), "Out of
// Limits..." (the list of episodes over the loaded records; a row clicked puts the episode's
// first record on display) and the episodes of a live session
// as its records arrive. Problems of a limits file go to the status line: the first one and
// how many there are. Other parts hear of new limits through LimitsChanged and show them. It
// builds and names its three File menu commands; the window puts them in the menu.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "limits/episode_tracker.h"
#include "limits/limit_set.h"
#include "limits/limits_file.h"
#include "limits/live_limits.h"
#include "limits/out_of_limits_list.h"
#include "records/record_model.h"

class QAction;
class QWidget;

namespace kestul::ui {

class StatusLine;
class UserDialogs;

// The file that remembers the last limits file loaded, in the user's config folder.
QString RememberedLimitsPathFile();

// The File menu commands of the limits.
struct LimitsActions {
  QAction* load = nullptr;         // MnuLoadLimits, "Load Limits..."
  QAction* outOfLimits = nullptr;  // MnuOutOfLimits, "Out of Limits..."
  QAction* limitLines = nullptr;   // MnuLimitLines, "Limit Lines", checkable, checked
};

class LimitsCommands : public QObject {
  Q_OBJECT
 public:
  LimitsCommands(QWidget& window, RecordModel& model, StatusLine& status, UserDialogs& dialogs,
                 QString programFolder);
  ~LimitsCommands() override;

  // The commands, for the window's menu.
  const LimitsActions& Actions() const { return m_actions; }

  // At start: the remembered file when it is still there, else limits.ini found like conf.ini.
  void LoadAtStart();
  // "Load Limits...": a file dialog, then LoadFile with the path remembered.
  void ChooseFile();
  // Reads the file; its usable lines apply even when some are told as problems. False when it
  // could not be read at all (the limits in use stay).
  bool LoadFile(const QString& path, bool remember);

  const LimitSet& Limits() const { return m_limits; }
  // The decimal separator of the numbers of the Out of Limits list and its CSV file.
  void SetDecimalSeparator(char separator) { m_separator = separator; }
  const QString& Path() const { return m_path; }

  // "Out of Limits...": the list of the episodes over the loaded records.
  void ShowEpisodeList();
  OutOfLimitsList* EpisodeList() const { return m_list.data(); }

  // Live: the stage that judges each record of a live session before its sinks read it, and the
  // sink behind the record table that follows its episodes (every record received, also those
  // a full table no longer takes).
  RecordStep& LiveStep() { return m_live; }
  RecordSink& LiveSink() { return m_live; }
  // A session starts afresh.
  void StartLive();
  // The records received so far are on the window: a red episode that opened or turned red
  // among them is told on the status line, and the count of open ones if it changed.
  void TellLive();
  int OpenEpisodes() const { return m_live.OpenCount(); }

 signals:
  void LimitsChanged();
  // "Limit Lines" was switched: the chart shows its limit lines or not.
  void LimitLinesShown(bool shown);
  // Live episodes open now.
  void OpenEpisodesChanged(int count);

 private:
  void TellIssues(const LimitsResult& result);
  void OnLiveEvent(const EpisodeEvent& event);

  QWidget& m_window;
  LimitsActions m_actions;
  RecordModel& m_model;
  StatusLine& m_status;
  UserDialogs& m_dialogs;
  QString m_programFolder;
  LimitSet m_limits;
  QString m_path;
  char m_separator = '.';
  QPointer<OutOfLimitsList> m_list;
  LiveLimits m_live;
  QString m_liveRed;  // the last red episode of the records not yet told
  int m_liveOpenTold = 0;
};

}  // namespace kestul::ui
