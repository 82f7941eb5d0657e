// The window's limits commands.
#include "limits/limits_commands.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QWidget>

#include "install_layout.h"
#include "limits/episode_report.h"
#include "limits/out_of_limits_list.h"
#include "status_line.h"
#include "user_dialogs.h"

namespace kestul::ui {
namespace {

// Gives the path in the local file-name encoding as a std::string, the form the limits file
// functions take.
std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// Lies in the folder of the user's settings file, whether or not that file exists. For example,
// XDG_CONFIG_HOME=/x gives /x/kestul/limits-path.
QString RememberedLimitsPathFile() {
  return QFileInfo(UserSettingsFilePath()).path() + "/limits-path";
}

LimitsCommands::LimitsCommands(QWidget& window, RecordModel& model, StatusLine& status,
                               UserDialogs& dialogs, QString programFolder)
    : QObject(&window),
      m_window(window),
      m_model(model),
      m_status(status),
      m_dialogs(dialogs),
      m_programFolder(std::move(programFolder)),
      m_live([this](const EpisodeEvent& event) { OnLiveEvent(event); }) {
  m_actions.load = new QAction("Load Limits...", this);
  m_actions.load->setObjectName("MnuLoadLimits");
  connect(m_actions.load, &QAction::triggered, this, &LimitsCommands::ChooseFile);
  m_actions.outOfLimits = new QAction("Out of Limits...", this);
  m_actions.outOfLimits->setObjectName("MnuOutOfLimits");
  connect(m_actions.outOfLimits, &QAction::triggered, this, &LimitsCommands::ShowEpisodeList);
  m_actions.limitLines = new QAction("Limit Lines", this);
  m_actions.limitLines->setObjectName("MnuLimitLines");
  // Checked before the toggled connection is made, so constructing the commands emits no
  // LimitLinesShown.
  m_actions.limitLines->setCheckable(true);
  m_actions.limitLines->setChecked(true);
  connect(m_actions.limitLines, &QAction::toggled, this, &LimitsCommands::LimitLinesShown);
}

LimitsCommands::~LimitsCommands() = default;

void LimitsCommands::LoadAtStart() {
  QFile remembered(RememberedLimitsPathFile());
  if (remembered.open(QIODevice::ReadOnly)) {
    // Only the first line is read; trimming drops the "\n" that LoadFile writes after the path.
    const QString path = QString::fromUtf8(remembered.readLine(4096)).trimmed();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
      // remember is false, so the path is not written again and no "Limits loaded" message is
      // shown. A remembered file that exists but cannot be read still ends the start here: the
      // search below is not tried.
      LoadFile(path, false);
      return;
    }
  }
  // An unset variable is passed as a null pointer rather than as an empty string.
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  const QByteArray home = qgetenv("HOME");
  const std::string found =
      FindLimitsFile(Bytes(m_programFolder), xdg.isNull() ? nullptr : xdg.constData(),
                     home.isNull() ? nullptr : home.constData());
  // Unlike LoadFile, a file found here is not remembered, gets no success message and does not
  // restart a live session. Only its issues reach the status line.
  const LimitsResult result = ReadLimitsFile(found, false);
  TellIssues(result);
  if (!result.read) return;
  m_limits = result.limits;
  m_path = QFile::decodeName(QByteArray::fromStdString(found));
  emit LimitsChanged();
}

void LimitsCommands::ChooseFile() {
  const OpenDialogResult chosen = m_dialogs.ChooseFilesToOpen(
      &m_window, "Load Limits", {"Limits files (*.ini)", "All files (*)"});
  // Cancel, or a dialog with no path, changes nothing; only the first chosen path is loaded.
  if (chosen.outcome != OpenDialogResult::Outcome::kChosen || chosen.paths.isEmpty()) return;
  // Only a successful read that gave an empty set is told; this message comes after any message
  // from LoadFile.
  if (LoadFile(chosen.paths.front(), true) && m_limits.Empty()) {
    m_status.Show("No limits in " + m_path);
  }
}

bool LimitsCommands::LoadFile(const QString& path, bool remember) {
  const LimitsResult result = ReadLimitsFile(Bytes(path), true);
  TellIssues(result);
  if (!result.read) return false;
  m_limits = result.limits;
  m_path = path;
  // The success message is shown only without issues, so it never replaces the problem that
  // TellIssues just showed.
  if (result.issues.empty() && remember) m_status.Show("Limits loaded: " + path);
  if (remember) {
    // Creates the config folder if needed. QSaveFile replaces the old file only on commit, and it
    // stores the absolute path. A failure to write is not reported.
    QDir().mkpath(QFileInfo(RememberedLimitsPathFile()).path());
    QSaveFile file(RememberedLimitsPathFile());
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QFileInfo(path).absoluteFilePath().toUtf8() + "\n");
      file.commit();
    }
  }
  // A running session restarts its episodes under the new limits, and the open count goes back to
  // 0.
  if (m_live.Started()) StartLive();
  emit LimitsChanged();
  return true;
}

void LimitsCommands::TellIssues(const LimitsResult& result) {
  if (result.issues.empty()) return;
  QString text = QString::fromStdString(result.issues.front().Text());
  // For example, three issues show "<first issue> (3 problems in the limits file)".
  if (result.issues.size() > 1) {
    text += " (" + QString::number(result.issues.size()) + " problems in the limits file)";
  }
  m_status.Show(text);
}

void LimitsCommands::ShowEpisodeList() {
  // Created once and parented to the window. The QPointer becomes null if the dialog is deleted,
  // and the next call then builds a new one.
  if (!m_list) {
    m_list = new OutOfLimitsList(&m_window);
    connect(m_list, &OutOfLimitsList::RecordChosen, this,
            [this](int record) { m_model.SetCurrentRecord(record); });
  }
  // Each call recomputes the episodes from the current table, limits and separator.
  m_list->ShowEpisodes(m_model.table, m_limits, m_separator);
  m_list->show();
  m_list->raise();
}

void LimitsCommands::StartLive() {
  m_live.Start(m_limits);
  // A red message still pending from the previous session is dropped, and the count told to the
  // title starts from 0.
  m_liveRed.clear();
  m_liveOpenTold = 0;
  emit OpenEpisodesChanged(0);
}

void LimitsCommands::TellLive() {
  if (!m_liveRed.isEmpty()) {
    m_status.Show(m_liveRed);
    m_liveRed.clear();
  }
  // OpenEpisodesChanged is emitted only when the count differs from the last one told. For
  // example, if 2 was told and 2 are open now, nothing is emitted; if 3 are open, 3 is emitted.
  if (m_live.OpenCount() == m_liveOpenTold) return;
  m_liveOpenTold = m_live.OpenCount();
  emit OpenEpisodesChanged(m_liveOpenTold);
}

void LimitsCommands::OnLiveEvent(const EpisodeEvent& event) {
  // A red episode is told once the records that brought it are on the window (the status
  // line tells of the frames received first); the others show in the title's count and the
  // list.
  const bool red = event.episode.level == LimitLevel::kRed;
  // Closed events are ignored. A later red event replaces one not yet told, so TellLive shows only
  // the last.
  if (event.kind != EpisodeEventKind::kClosed && red) {
    m_liveRed = QString::fromStdString(EpisodeMessage(event, m_limits));
  }
}

}  // namespace kestul::ui
