// The open dialog's name buffer: what the chosen names take in it.
#include "user_dialogs.h"

#include <QDir>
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

}  // namespace kestul::ui
