// Window benchmarks: a load of a 1000-frame KISS capture including the chart, a channel
// click with 1000 records, and a scroll event; a 1 M-frame capture with archiving off and on
// side by side (the window's thread's CPU time, the wall time of the load and until the archive
// has every frame); with KESTUL_BENCH_KISS set, loads of large captures (time per frame, peak
// memory, the longest wait of an event during the load, memory after reloads). They run the real
// Form1 on the offscreen platform; "painted:0" figures stop when the window's code returns,
// "painted:1" ones also let the pending events run, which lays out and repaints the window.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QXYSeries>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "charts/channel_chart.h"
#include "decode/frame_decoder.h"
#include "form1.h"
#include "loads/window_archive.h"
#include "support/field_packing.h"
#include "support/kiss_bytes.h"

namespace {

// The rows the chart shows: the values of its first bar set or line.
int ChartRows(const QChartView& chart) {
  const QList<QAbstractSeries*> shown = chart.chart()->series();
  if (shown.isEmpty()) return 0;
  if (const auto* bars = qobject_cast<const QBarSeries*>(shown.front())) {
    return bars->barSets().isEmpty() ? 0 : bars->barSets().front()->count();
  }
  if (const auto* line = qobject_cast<const QXYSeries*>(shown.front())) return line->count();
  return 0;
}

using kestul::ui::Form1;

// A capture of `frames` telemetry frames with varying field values, one second apart.
std::string KissCapture(int frames) {
  std::vector<std::pair<std::string, std::string>> labelled;
  for (int i = 0; i < frames; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2024-05-01 %02d:%02d:%02d", 10 + i / 3600, (i / 60) % 60,
                  i % 60);
    std::map<int, std::uint32_t> fields;
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(i + 1);
    const auto& layout = kestul::TelemetryLayout();
    for (std::size_t k = 0; k < layout.size(); ++k) {
      state = state * 1664525u + 1013904223u;
      fields[static_cast<int>(k)] = state >> (32 - std::min<int>(layout[k].width, 31));
    }
    labelled.emplace_back(stamp, kestul::testsupport::TelemetryFrame(fields));
  }
  return kestul::testsupport::KissCapture(labelled);
}

struct Capture {
  Capture() {
    path = dir.path() + "/bench-1000.kss";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const std::string bytes = KissCapture(1000);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  QTemporaryDir dir;
  QString path;
};

const Capture& TheCapture() {
  static Capture capture;
  return capture;
}

std::unique_ptr<Form1> LoadedWindow() {
  auto form = std::make_unique<Form1>();
  form->show();
  form->LoadFiles({TheCapture().path});
  QApplication::processEvents();
  return form;
}

void BM_LoadKiss1000(benchmark::State& state) {
  const bool paint = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<Form1>();
    form->show();
    QApplication::processEvents();
    state.ResumeTiming();
    form->LoadFiles({TheCapture().path});
    if (paint) QApplication::processEvents();
    state.PauseTiming();
    if (form->State().table.RecordCount() != 1000) state.SkipWithError("load incomplete");
    form.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadKiss1000)->ArgName("painted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChannelClick1000(benchmark::State& state) {
  const bool lines = state.range(0) != 0;
  const bool paint = state.range(1) != 0;
  auto form = LoadedWindow();
  if (lines) form->findChild<QCheckBox*>("Check1")->click();
  const int channels[] = {0, 1, 15, 35, 8};
  std::size_t next = 0;
  for (auto _ : state) {
    form->findChild<QRadioButton*>(QString("Option1_%1").arg(channels[next++ % 5]))->click();
    if (paint) {
      // What follows a click in the event loop: deferred deletions, layout, the repaint of
      // the window into its backing store.
      QApplication::processEvents();
    } else {
      state.PauseTiming();
      QApplication::processEvents();
      state.ResumeTiming();
    }
  }
  if (ChartRows(*form->findChild<QChartView*>("MSChart1")) != 1000)
    state.SkipWithError("chart incomplete");
}
BENCHMARK(BM_ChannelClick1000)
    ->ArgNames({"lines", "painted"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_ScrollEvent(benchmark::State& state) {
  const bool drag = state.range(0) != 0;
  auto form = LoadedWindow();
  QScrollBar* bar = form->findChild<QScrollBar*>("HScroll1");
  if (drag) bar->setSliderDown(true);
  int value = 1;
  for (auto _ : state) {
    value = value % 1000 + 1;
    if (drag) {
      bar->setSliderPosition(value);  // thumb moved and value changed: two refreshes
    } else {
      bar->setValue(value);
    }
  }
  if (drag) bar->setSliderDown(false);
}
BENCHMARK(BM_ScrollEvent)->ArgName("drag")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Large captures made by framegen, as KESTUL_BENCH_KISS="FRAMES=PATH,FRAMES=PATH,...".
struct LargeCapture {
  double frames;
  QString path;
};

std::vector<LargeCapture> LargeCaptures() {
  std::vector<LargeCapture> captures;
  for (const QString& entry : qEnvironmentVariable("KESTUL_BENCH_KISS").split(',')) {
    const qsizetype equals = entry.indexOf('=');
    if (equals > 0) captures.push_back({entry.left(equals).toDouble(), entry.mid(equals + 1)});
  }
  return captures;
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A capture of 1 M telemetry frames, each with its UTC label a second after the one before.
const QString& MillionFrameCapture() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.path() + "/million.kss";
    std::ofstream out(QFile::encodeName(file).toStdString(), std::ios::binary);
    const auto& layout = kestul::TelemetryLayout();
    std::uint32_t state = 12345;
    for (int i = 0; i < 1000000; ++i) {
      char stamp[32];
      const int day = i / 86400, second = i % 86400;
      std::snprintf(stamp, sizeof stamp, "2024-%02d-%02d %02d:%02d:%02d", 1 + day / 28,
                    1 + day % 28, second / 3600, (second / 60) % 60, second % 60);
      std::map<int, std::uint32_t> fields;
      for (std::size_t k = 0; k < layout.size(); ++k) {
        state = state * 1664525u + 1013904223u;
        fields[static_cast<int>(k)] = state >> (32 - std::min<int>(layout[k].width, 31));
      }
      out << kestul::testsupport::KissLabelFrame(stamp)
          << kestul::testsupport::KissFrame(kestul::testsupport::TelemetryFrame(fields));
    }
    return file;
  }();
  return path;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The 1 M-frame capture loaded into a window whose conf.ini turns archiving off (0) or on (1),
// into a new archive each time. Manual time: until the archive has every frame. Counters: the
// window's thread's CPU time (the load, and its events until the archive is done), the wall
// time until the load returned, the longest wait of an event while the archive worked.
void BM_LoadMillionArchived(benchmark::State& state) {
  const bool archiving = state.range(0) != 0;
  const QString& capture = MillionFrameCapture();
  QTemporaryDir dir;
  const std::string archive = QFile::encodeName(dir.path() + "/m.sqlite").toStdString();
  {
    std::ofstream conf(QFile::encodeName(dir.path() + "/conf.ini").toStdString());
    conf << (archiving ? "ARCHIVE_PATH=" + archive : std::string("ARCHIVE=0")) << "\r\n";
  }
  double uiCpu = 0, loadWall = 0, longestGapMs = 0;
  for (auto _ : state) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((archive + suffix).c_str());
    auto form = std::make_unique<Form1>(nullptr, kestul::ui::ProgramLocations{dir.path(), {}});
    form->show();
    QApplication::processEvents();
    QTimer pass;
    auto last = std::chrono::steady_clock::now();
    QObject::connect(&pass, &QTimer::timeout, [&] {
      const auto now = std::chrono::steady_clock::now();
      longestGapMs =
          std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    });
    const double cpu0 = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    form->LoadFiles(QStringList{capture});
    loadWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The window idles while the worker writes: only the events of its progress arrive.
    last = std::chrono::steady_clock::now();
    pass.start(5);
    while (form->Archive().Busy()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uiCpu = ThreadCpuSeconds() - cpu0;
    pass.stop();
    state.SetIterationTime(wall);
    const QString text = form->findChild<QLineEdit*>("Text4")->text();
    if (!text.contains("999000 frames dropped") ||
        (archiving && !text.endsWith("archived: 1000000 new"))) {
      state.SkipWithError(("load or archive incomplete: " + text.toStdString()).c_str());
    }
  }
  state.counters["ui_thread_cpu_s"] = uiCpu;
  state.counters["load_wall_s"] = loadWall;
  state.counters["longest_event_gap_after_load_ms"] = longestGapMs;
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_LoadMillionArchived)
    ->ArgName("archive")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One large capture loaded as from the command line and painted; counters: time per frame,
// peak resident memory of the process, and the longest gap between two passes of the event
// loop during the load (how long a click waits at most).
void BM_LoadLargeKiss(benchmark::State& state) {
  const auto captures = LargeCaptures();
  const LargeCapture& capture = captures[static_cast<std::size_t>(state.range(0))];
  double longestGapMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto form = std::make_unique<Form1>();
    form->show();
    QApplication::processEvents();
    QTimer pass;
    auto last = std::chrono::steady_clock::now();
    QObject::connect(&pass, &QTimer::timeout, [&] {
      const auto now = std::chrono::steady_clock::now();
      longestGapMs =
          std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    });
    state.ResumeTiming();
    pass.start(0);
    last = std::chrono::steady_clock::now();
    form->LoadFiles(QStringList{capture.path});
    QApplication::processEvents();
    state.PauseTiming();
    pass.stop();
    // Every frame past the table's 1000 must have been read and counted, not skipped.
    const qint64 dropped = static_cast<qint64>(capture.frames) - 1000;
    const bool complete = form->State().table.RecordCount() == 1000 &&
                          (dropped <= 0 || form->findChild<QLineEdit*>("Text4")->text().contains(
                                               QString::number(dropped) + " frames dropped"));
    form.reset();
    if (!complete) {
      state.SkipWithError("load incomplete");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["frames"] = capture.frames;
  state.counters["ns_per_frame"] =
      benchmark::Counter(capture.frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
  state.counters["longest_event_gap_ms"] = longestGapMs;
}

// The first capture loaded four times into one window: resident memory after each load.
void BM_ReloadLargeKiss(benchmark::State& state) {
  const auto captures = LargeCaptures();
  const QString path = captures[static_cast<std::size_t>(state.range(0))].path;
  for (auto _ : state) {
    auto form = std::make_unique<Form1>();
    form->show();
    for (int load = 1; load <= 4; ++load) {
      form->LoadFiles(QStringList{path});
      QApplication::processEvents();
      state.counters["rss_after_load" + std::to_string(load) + "_MiB"] = ResidentMiB();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  benchmark::Initialize(&argc, argv);
  const auto captures = LargeCaptures();
  for (std::size_t i = 0; i < captures.size(); ++i) {
    benchmark::RegisterBenchmark("BM_LoadLargeKiss", BM_LoadLargeKiss)
        ->ArgName("capture")
        ->Arg(static_cast<std::int64_t>(i))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  if (!captures.empty()) {
    benchmark::RegisterBenchmark("BM_ReloadLargeKiss", BM_ReloadLargeKiss)
        ->Arg(0)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
