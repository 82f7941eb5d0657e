// Finding the image converter: the program's own folder first, then its private helper
// folder, so that the converter built or installed with the program wins over another one on
// PATH.
#include "image_converter.h"

#include <QStandardPaths>

#include "install_layout.h"

namespace kestul::ui {

QString FindImageConverter(const QString& programFolder) {
  const QString name = QString::fromLatin1(kConverterName);
  if (!programFolder.isEmpty()) {
    const QString beside = QStandardPaths::findExecutable(name, {programFolder});
    if (!beside.isEmpty()) return beside;
    const QString installed =
        QStandardPaths::findExecutable(name, {PrivateToolFolder(programFolder)});
    if (!installed.isEmpty()) return installed;
  }
  return QStandardPaths::findExecutable(name);
}

QStringList ConverterArguments(const QString& bmpPath) {
  return {"-out", "png", "-colors", "256", "-quiet", "-D", bmpPath};
}

}  // namespace kestul::ui
