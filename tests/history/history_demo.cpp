// The history window over a synthetic mission, or over a mission archive (--archive; --import
// loads KISS captures (.kss) and SatNOGS exports into it first): shown on the screen, or with an
// output path saved as a PNG of the whole window (how docs/history-window.png is made):
//   history_demo [--passes N | --archive PATH [--import FILE]...] [--from UTC --to UTC] [OUT.png]
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive_writer.h"
#include "archive_history_source.h"
#include "frame/reception_times.h"
#include "history_window.h"
#include "load/file_loads.h"
#include "load/load_target.h"
#include "memory_history_source.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QString output;
  int passes = 720;
  QString from;
  QString to;
  std::string archive;
  std::vector<std::string> imports;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--passes" && i + 1 < args.size())
      passes = args[++i].toInt();
    else if (args[i] == "--from" && i + 1 < args.size())
      from = args[++i];
    else if (args[i] == "--to" && i + 1 < args.size())
      to = args[++i];
    else if (args[i] == "--archive" && i + 1 < args.size())
      archive = args[++i].toStdString();
    else if (args[i] == "--import" && i + 1 < args.size())
      imports.push_back(args[++i].toStdString());
    else
      output = args[i];
  }
  // Passes of 240 frames 1 s apart, about four a day, from 2026-01-01.
  kestul::ui::MemoryHistorySource memory(
      archive.empty() ? kestul::ui::SyntheticMission(1767225600000, passes, 240, 1000,
                                                     5 * 3600000 + 53 * 60000, 2026)
                      : std::vector<kestul::ui::HistoryFrame>{});
  if (!imports.empty()) {
    kestul::Status status = kestul::Status::Ok();
    auto store = kestul::ArchiveStore::Open(archive, status);
    if (!store) {
      std::fprintf(stderr, "%s\n", status.Reason().c_str());
      return EXIT_FAILURE;
    }
    kestul::ArchiveWriter writer(*store);
    kestul::FrameBuffer buffer;
    kestul::LoadObserver quiet;
    const kestul::LoadTarget target{buffer, writer, nullptr};
    for (const std::string& file : imports) {
      const bool kiss = file.size() > 4 && file.compare(file.size() - 4, 4, ".kss") == 0;
      if (kiss)
        kestul::LoadKissFile(file, target, quiet);
      else
        kestul::LoadSatnogsFile(file, target, quiet);
    }
    std::fprintf(stderr, "%s\n", kestul::FormatArchiveCounts(writer.Counts()).c_str());
  }
  kestul::ui::ArchiveHistorySource archived(archive);
  kestul::ui::HistorySource* source =
      archive.empty() ? static_cast<kestul::ui::HistorySource*>(&memory) : &archived;
  kestul::ui::HistoryWindow window(source);
  window.SetShownChannels({0, 5, kestul::kObcModeChannel});
  std::array<kestul::ui::LimitLines, kestul::kChannelCount> limits{};
  limits[0].yellowLow = 7.85;
  limits[0].redLow = 7.7;
  limits[5].yellowHigh = 22;
  // Made-up limits for the synthetic mission only; an archive's mission shows none.
  if (archive.empty()) window.SetLimitLines(limits);
  window.resize(1280, 960);
  window.show();
  if (!from.isEmpty()) {
    window.SetView(*kestul::ParseUtcTime(from.toStdString()),
                   *kestul::ParseUtcRangeEnd(to.toStdString()));
  }
  if (output.isEmpty()) return QApplication::exec();
  window.UpdateStatistics();
  QApplication::processEvents();
  return window.grab().save(output, "PNG") ? EXIT_SUCCESS : EXIT_FAILURE;
}
