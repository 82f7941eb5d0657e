// The Qt file dialog and message box behind the window's dialog interface.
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

}  // namespace kestul::ui
