// The Qt file dialog, message boxes and the connect dialog behind the window's dialog
// interface.
#include "user_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kestul::ui {

OpenDialogResult JoinChosenPaths(const QStringList& paths) {
  OpenDialogResult result;
  if (paths.isEmpty()) {
    result.outcome = OpenDialogResult::Outcome::kCancelled;
    return result;
  }
  result.outcome = OpenDialogResult::Outcome::kChosen;
  if (paths.size() == 1) {
    result.names = paths.front();
  } else {
    // The dialog chooses within one folder; names typed with a path of their own are kept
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
    result.names = folder;
    for (const QString& path : paths) {
      result.names += QChar(u'\0');
      result.names += dir.relativeFilePath(QFileInfo(path).absoluteFilePath());
    }
  }
  if (result.names.size() > kOpenNameBufferChars) {
    result.outcome = OpenDialogResult::Outcome::kTooManyNames;
    result.names.clear();
  }
  return result;
}

OpenDialogResult QtUserDialogs::ChooseFilesToOpen(QWidget* parent, const QString& title,
                                                  const QStringList& filters) {
  const QStringList paths =
      QFileDialog::getOpenFileNames(parent, title, m_lastFolder, filters.join(";;"));
  if (!paths.isEmpty()) m_lastFolder = QFileInfo(paths.front()).absolutePath();
  return JoinChosenPaths(paths);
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
  }
  ConnectDialog dialog(shown, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  m_lastLive = dialog.Settings();
  return m_lastLive;
}

}  // namespace kestul::ui
