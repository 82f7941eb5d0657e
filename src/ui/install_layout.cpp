// The places the program looks for its settings file, its helper programs and the default
// screenshot folder.
#include "install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestul::ui {

QString UserSettingsFilePath() {
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  // Relative values are to be ignored like an unset variable.
  if (configHome.isEmpty() || QDir::isRelativePath(configHome)) {
    configHome = QDir::homePath() + "/.config";
  }
  return configHome + "/kestul/" + kSettingsFileName;
}

QString SettingsFilePath(const QString& programFolder) {
  const QString beside = programFolder + "/" + kSettingsFileName;
  // Anything but a folder of that name counts, so that a pipe or device there is told as a
  // settings file that is ignored rather than passed over in silence.
  const QFileInfo info(beside);
  if (info.exists() && !info.isDir()) return beside;
  return UserSettingsFilePath();
}

QString PrivateToolFolder(const QString& programFolder) {
  // The build sets the path from the programs' install folder to the helpers' folder.
  return QDir::cleanPath(programFolder + "/" + KESTUL_TOOLS_FROM_PROGRAM_FOLDER);
}

QString DefaultImageFolder(const QString& programFolder) {
  const QFileInfo folder(programFolder);
  if (folder.isDir() && folder.isWritable()) return programFolder;
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

}  // namespace kestul::ui
