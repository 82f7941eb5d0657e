// The Qt file dialog, message boxes and the connect dialog behind the window's dialog
// interface.
#include "user_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kestul::ui {

qsizetype OpenDialogNameChars(const QStringList& paths) {
  if (paths.size() == 1) return paths.front().size();
  if (paths.isEmpty()) return 0;
  // The dialog chooses within one folder; names typed with a path of their own are counted
  // relative to the folder the chosen files share.
  QString folder = QFileInfo(paths.front()).absolutePath();
  auto inFolder = [&folder](const QString& path) {
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    return QFileInfo(path).absoluteFilePath().startsWith(prefix);
  };
  for (const QString& path : paths) {
    while (!inFolder(path) && folder != QDir::rootPath()) {
      folder = QFileInfo(folder).absolutePath();
    }
  }
  const QDir dir(folder);
  qsizetype chars = folder.size();
  for (const QString& path : paths) {
    chars += 1 + dir.relativeFilePath(QFileInfo(path).absoluteFilePath()).size();
  }
  return chars;
}

OpenDialogResult ChosenPathsResult(const QStringList& paths) {
  OpenDialogResult result;
  if (paths.isEmpty()) return result;
  if (OpenDialogNameChars(paths) > kOpenNameBufferChars) {
    result.outcome = OpenDialogResult::Outcome::kTooManyNames;
    return result;
  }
  result.outcome = OpenDialogResult::Outcome::kChosen;
  result.paths = paths;
  return result;
}

OpenDialogResult QtUserDialogs::ChooseFilesToOpen(QWidget* parent, const QString& title,
                                                  const QStringList& filters) {
  const QStringList paths =
      QFileDialog::getOpenFileNames(parent, title, m_lastFolder, filters.join(";;"));
  if (!paths.isEmpty()) m_lastFolder = QFileInfo(paths.front()).absolutePath();
  return ChosenPathsResult(paths);
}

void QtUserDialogs::ShowMessage(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::Icon icon) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtUserDialogs::AskYesNo(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<LiveSettings> QtUserDialogs::ChooseLiveSettings(QWidget* parent,
                                                              const LiveSettings& proposal) {
  LiveSettings shown = proposal;
  if (m_lastLive) {
    shown.host = m_lastLive->host;
    shown.port = m_lastLive->port;
    shown.influxUrl = m_lastLive->influxUrl;
    shown.mqttAddress = m_lastLive->mqttAddress;
    shown.mqttTopic = m_lastLive->mqttTopic;
  }
  ConnectDialog dialog(shown, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  m_lastLive = dialog.Settings();
  return m_lastLive;
}

}  // namespace kestul::ui
