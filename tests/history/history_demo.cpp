// The history window over a synthetic mission: shown on the screen, or with an output path
// saved as a PNG of the whole window (how docs/history-window.png is made):
//   history_demo [--passes N] [--from UTC --to UTC] [OUTPUT.png]
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "history_window.h"
#include "memory_history_source.h"
#include "time_axis.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QString output;
  int passes = 720;
  QString from;
  QString to;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--passes" && i + 1 < args.size())
      passes = args[++i].toInt();
    else if (args[i] == "--from" && i + 1 < args.size())
      from = args[++i];
    else if (args[i] == "--to" && i + 1 < args.size())
      to = args[++i];
    else
      output = args[i];
  }
  // Passes of 240 frames 1 s apart, about four a day, from 2026-01-01.
  kestul::ui::MemoryHistorySource source(kestul::ui::SyntheticMission(
      1767225600000, passes, 240, 1000, 5 * 3600000 + 53 * 60000, 2026));
  kestul::ui::HistoryWindow window(&source);
  window.SetShownChannels({0, 5, kestul::kObcModeChannel});
  std::array<kestul::ui::LimitLines, kestul::kChannelCount> limits{};
  limits[0].yellowLow = 7.85;
  limits[0].redLow = 7.7;
  limits[5].yellowHigh = 22;
  window.SetLimitLines(limits);
  window.resize(1280, 960);
  window.show();
  if (!from.isEmpty()) window.SetView(*kestul::ui::ParseUtc(from), *kestul::ui::ParseUtc(to));
  if (output.isEmpty()) return QApplication::exec();
  window.UpdateStatistics();
  QApplication::processEvents();
  return window.grab().save(output, "PNG") ? EXIT_SUCCESS : EXIT_FAILURE;
}
