// kestul-decoder: the window. Files named on the command line are loaded as one selection.
#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "form1.h"
#include "loads/load_controller.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  kestul::ui::Form1 window;
  window.show();
  // The paths stay the bytes they were given as (QApplication has taken out its own options):
  // a name that is not valid UTF-8 still names its file.
  const std::vector<std::string> files(argv + 1, argv + argc);
  if (!files.empty())
    QTimer::singleShot(0, &window, [&window, files] { window.Loads().LoadFiles(files); });
  return app.exec();
}
