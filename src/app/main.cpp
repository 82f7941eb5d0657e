// kestul-decoder: the window. Files named on the command line are loaded as one selection;
// --help and --version answer without opening the window, and an unknown option is refused.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "form1.h"
#include "loads/load_controller.h"

namespace {

constexpr const char* kUsage =
    "Usage: kestul-decoder [options] [FILE...]\n"
    "\n"
    "Opens the window of the KESTUL Telemetry Decoder and loads the FILEs (KISS captures and\n"
    "SatNOGS CSV exports) as one selection, in the order of their full paths.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             every argument after it is a FILE, even one that begins with \"-\"\n"
    "Qt's own options (such as -platform NAME or -style NAME) are taken by Qt.\n"
    "\n"
    "See kestul-decoder(1) for the archive, the Mission History window, limits, live decoding\n"
    "and the settings; kestul-cli(1) decodes without a window.\n";

enum class Asked { kWindow, kHelp, kVersion };

// --help or --version before "--"; they are answered before Qt needs a display.
Asked AskedFor(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return Asked::kHelp;
    }
    if (std::strcmp(argv[i], "--version") == 0) return Asked::kVersion;
  }
  return Asked::kWindow;
}

}  // namespace

int main(int argc, char* argv[]) {
  switch (AskedFor(argc, argv)) {
    case Asked::kHelp:
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Asked::kVersion:
      std::fputs("kestul-decoder " KESTUL_DECODER_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case Asked::kWindow:
      break;
  }
  QApplication app(argc, argv);
  // QApplication has taken out its own options: what begins with "-" now is none of ours.
  // The paths stay the bytes they were given as: a name that is not valid UTF-8 still names
  // its file.
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "kestul-decoder: unknown option %s\n\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  QApplication::setStyle("Fusion");
  kestul::ui::Form1 window;
  window.show();
  if (!files.empty())
    QTimer::singleShot(0, &window, [&window, files] { window.Loads().LoadFiles(files); });
  return app.exec();
}
