// Lines of a SatNOGS export per second, read forward and from the end of the file, on a
// generated export of half a million telemetry lines (180 hexadecimal characters each).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "intake/satnogs_lines.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 500000;

// Adds up what it is given, so that nothing of the reading can be left out.
class CountingSink : public kestul::LineSink {
 public:
  void OnLine(const kestul::TextLine& line) override {
    ++lines;
    bytes += line.length;
    checksum ^= line.hash;
  }
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::uint64_t checksum = 0;
};

// The export file, written once per run: CR LF lines "YYYY-MM-DD HH:MM:SS|" and 90 bytes in
// hexadecimal that differ from line to line.
const std::string& ExportFile() {
  static const std::string path = [] {
    const fs::path p = fs::temp_directory_path() / "kestul_satnogs_lines_bench.csv";
    std::ofstream out(p, std::ios::binary);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string line;
    std::uint32_t state = 2020;
    for (int i = 0; i < kLines; ++i) {
      char time[32];
      std::snprintf(time, sizeof time, "2020-%02d-%02d %02d:%02d:%02d|", 1 + i / 45000 % 12,
                    1 + i / 1500 % 28, i / 60 % 24, i % 60, (i * 7) % 60);
      line = time;
      for (int b = 0; b < 90; ++b) {
        state = state * 1664525u + 1013904223u;
        line += kDigits[state >> 28];
        line += kDigits[(state >> 24) & 15];
      }
      line += "\r\n";
      out << line;
    }
    return p.string();
  }();
  return path;
}

using ReadLines = kestul::LineReadResult (*)(const std::string&, kestul::LineSink&, std::size_t,
                                             std::uint64_t);

void MeasureReading(benchmark::State& state, ReadLines read) {
  const std::string& path = ExportFile();
  for (auto _ : state) {
    CountingSink sink;
    const kestul::LineReadResult result = read(path, sink, kestul::kLineBlockBytes, 0);
    if (!result.status || sink.lines != kLines) state.SkipWithError("export not read whole");
    benchmark::DoNotOptimize(sink.checksum);
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kLines),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

void BM_ReadLinesForward(benchmark::State& state) {
  MeasureReading(state, kestul::ReadLinesForward);
}
BENCHMARK(BM_ReadLinesForward)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLinesBackward(benchmark::State& state) {
  MeasureReading(state, kestul::ReadLinesBackward);
}
BENCHMARK(BM_ReadLinesBackward)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
