// kestul-decoder: the window. Files named on the command line are loaded as one selection.
#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  kestul::ui::Form1 window;
  window.show();
  const QStringList files = QApplication::arguments().mid(1);
  if (!files.isEmpty())
    QTimer::singleShot(0, &window, [&window, files] { window.LoadFiles(files); });
  return app.exec();
}
