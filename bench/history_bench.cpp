// The mission history window (offscreen): the window opened and the whole mission of one
// channel painted, and zoom and pan steps redrawn (queries included), at a 1920-pixel-wide
// chart, and the resident memory with four channels shown. Over a mission archive when
// HISTORY_BENCH_ARCHIVE names one (e.g. the archive of framegen --mission captures), else over
// an in-memory mission of HISTORY_BENCH_PASSES passes of 240 frames.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive_history_source.h"
#include "history_window.h"
#include "memory_history_source.h"

namespace {

using kestul::ui::HistoryWindow;
using kestul::ui::MemoryHistorySource;

MemoryHistorySource& MemorySource() {
  static MemoryHistorySource source = [] {
    const char* passes = std::getenv("HISTORY_BENCH_PASSES");
    // About four passes a day for a year: 1460 passes, 350 400 frames.
    const int count = passes != nullptr ? std::atoi(passes) : 1460;
    return MemoryHistorySource(
        kestul::ui::SyntheticMission(1767225600000, count, 240, 1000, 5 * 3600000 + 53 * 60000, 7));
  }();
  return source;
}

kestul::ui::HistorySource& Source() {
  static const char* archive = std::getenv("HISTORY_BENCH_ARCHIVE");
  if (archive == nullptr) return MemorySource();
  static kestul::ui::ArchiveHistorySource source(archive);
  return source;
}

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

std::unique_ptr<HistoryWindow> OpenWindow(const std::vector<int>& channels) {
  auto window = std::make_unique<HistoryWindow>(&Source());
  window->SetShownChannels(channels);
  window->SetLampsShown(std::getenv("HISTORY_BENCH_LAMPS") != nullptr);
  window->resize(1920 + 360, 1000);
  window->show();
  return window;
}

void ReportPercentiles(benchmark::State& state, std::vector<double>& ms,
                       const std::string& prefix = "") {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters[prefix + "median_ms"] = ms[ms.size() / 2];
  state.counters[prefix + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["frames"] = static_cast<double>(Source().Extent().frames);
  state.counters["rss_mb"] = ResidentMegabytes();
}

void BM_OpenAndPaintWholeMission(benchmark::State& state) {
  Source();
  std::vector<double> ms;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto window = OpenWindow({0});
    window->Plot()->grab();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  ReportPercentiles(state, ms);
}
BENCHMARK(BM_OpenAndPaintWholeMission)->Unit(benchmark::kMillisecond)->Iterations(10);

// Alternating zoom steps around random points, or pan steps over a week of the mission, each
// redrawn with its queries (median_ms, p99_ms: the quick look drawn while the view moves);
// then the view rests and is drawn exactly (exact_median_ms, exact_p99_ms, outside the timed
// step).
void Steps(benchmark::State& state, bool zoom) {
  auto window = OpenWindow({0, 1, 5, 2});
  auto* plot = window->Plot();
  if (!zoom) {
    const std::int64_t span = plot->ViewTo() - plot->ViewFrom();
    plot->SetView(plot->ViewFrom() + span / 2, plot->ViewFrom() + span / 2 + span / 52);
  }
  plot->grab();
  std::mt19937 random(1);
  std::vector<double> ms;
  std::vector<double> exactMs;
  int step = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    if (zoom) {
      std::uniform_real_distribution<double> where(0.0, 1.0);
      const auto anchor =
          plot->ViewFrom() +
          static_cast<std::int64_t>(where(random) *
                                    static_cast<double>(plot->ViewTo() - plot->ViewFrom()));
      // In towards a few hours, then out again.
      plot->Zoom(step % 40 < 20 ? 0.7 : 1 / 0.7, anchor);
    } else {
      plot->Pan(step % 40 < 20 ? 0.1 : -0.1);
    }
    plot->grab();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    state.PauseTiming();
    timer.restart();
    plot->Rest();
    plot->grab();
    exactMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    state.ResumeTiming();
    ++step;
  }
  ReportPercentiles(state, ms);
  ReportPercentiles(state, exactMs, "exact_");
}

void BM_ZoomStepFourChannels(benchmark::State& state) { Steps(state, true); }
BENCHMARK(BM_ZoomStepFourChannels)->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_PanStepFourChannels(benchmark::State& state) { Steps(state, false); }
BENCHMARK(BM_PanStepFourChannels)->Unit(benchmark::kMillisecond)->Iterations(400);

// The same view painted again: the painter's own share of a step (no query).
void BM_RepaintFourChannels(benchmark::State& state) {
  auto window = OpenWindow({0, 1, 5, 2});
  auto* plot = window->Plot();
  plot->Zoom(0.01, plot->ViewFrom() + (plot->ViewTo() - plot->ViewFrom()) / 3);
  plot->grab();
  std::vector<double> ms;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    plot->grab();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  ReportPercentiles(state, ms);
}
BENCHMARK(BM_RepaintFourChannels)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
