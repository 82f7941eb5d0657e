// The batch decoder end to end (a KISS capture, with and without limits, and a SatNOGS export of
// a million telemetry frames of the simulated satellite, each to a CSV file, and the capture to
// JSON Lines and to line protocol; a capture of random frames to every output on one thread and
// on a thread per processor) and the 15-digit number format of its CSV lines, beside the C
// library's "%.15G" and the shortest std::to_chars as yardsticks.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "capture_writer.h"
#include "cli.h"
#include "decode/frame_decoder.h"
#include "export/number_format.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace {

namespace fs = std::filesystem;
using kestul::ChannelValues;
using kestul::FrameBuffer;

constexpr int kFrames = 1000000;
constexpr int kFramesPerPass = 1000;

// The capture file of the simulated satellite, written once per run of the benchmark program:
// passes of 1000 frames, each telemetry frame after a text timestamp frame.
const std::string& CaptureFile() {
  static const std::string path = [] {
    const fs::path p = fs::temp_directory_path() / "kestul_cli_bench_1m.kss";
    kestul::framegen::TelemetrySimulation simulation(2020);
    std::string file;
    file.reserve(static_cast<std::size_t>(kFrames) * 125);
    for (int pass = 0; pass < kFrames / kFramesPerPass; ++pass) {
      kestul::framegen::AppendKissCapture(file, simulation.NextPass(kFramesPerPass), false);
    }
    std::ofstream(p, std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    return p.string();
  }();
  return path;
}

// The run end to end; `limits` adds the shipped limits file and its episode report, which
// the batch decoder evaluates from the values it decodes for the CSV lines anyway.
void RunKissToCsv(benchmark::State& state, bool limits) {
  const std::string input = CaptureFile();
  const std::string output = (fs::temp_directory_path() / "kestul_cli_bench_1m.csv").string();
  std::FILE* quiet = std::fopen("/dev/null", "w");
  kestul::cli::Options options;
  options.files = {input};
  options.csvPath = output;
  options.decimalSeparator = '.';
  const std::string report = (fs::temp_directory_path() / "kestul_cli_bench_1m.jsonl").string();
  if (limits) {
    options.limitsPath = KESTUL_SAMPLES_DIR "/limits.ini";
    options.limitsReportPath = report;
  }
  const std::clock_t cpuStart = std::clock();
  for (auto _ : state) {
    // 3 and 4 are the worst episode's level: a complete run.
    const int status = kestul::cli::Run(options, quiet, quiet);
    if (status != 0 && !(limits && status >= 3)) state.SkipWithError("kestul-cli failed");
  }
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::fclose(quiet);
  if (limits) {
    std::ifstream episodes(report, std::ios::binary);
    std::int64_t lines = 0;
    for (std::string line; std::getline(episodes, line);) ++lines;
    state.counters["episodes"] = static_cast<double>(lines);
    fs::remove(report);
  }
  // Frames per second of elapsed time, and per second of this process's processor time (user
  // and system): on a machine shared with other jobs the second is the figure of one core.
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["frames_per_cpu_s"] =
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()) / cpuSeconds;
  state.counters["csv_MB"] = static_cast<double>(fs::file_size(output)) / 1e6;
  state.counters["kss_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  fs::remove(output);
}

void BM_CliKissToCsv(benchmark::State& state) { RunKissToCsv(state, false); }
BENCHMARK(BM_CliKissToCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same with --limits samples/limits.ini --limits-report: it must keep at least 90 % of
// the speed without.
void BM_CliKissToCsvWithLimits(benchmark::State& state) { RunKissToCsv(state, true); }
BENCHMARK(BM_CliKissToCsvWithLimits)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// kestul-cli end to end on the capture to a dashboard file alone: --jsonl (range 0) or --lp
// (range 1), no CSV, in the temporary folder (range 1: 0) or in /dev/shm (1), a file system in
// memory: the program's own speed without the disk's. The file of an iteration is removed
// before the next one, outside the timed part, so that no iteration pays for freeing the pages
// of the one before.
void BM_CliKissToDashboardFile(benchmark::State& state) {
  const bool json = state.range(0) == 0;
  const bool inMemory = state.range(1) == 1;
  const fs::path folder = inMemory ? fs::path("/dev/shm") : fs::temp_directory_path();
  if (inMemory && !fs::is_directory(folder)) {
    state.SkipWithError("no /dev/shm");
    return;
  }
  const std::string input = CaptureFile();
  const std::string output =
      (folder / (json ? "kestul_cli_bench_1m.jsonl" : "kestul_cli_bench_1m.lp")).string();
  std::FILE* quiet = std::fopen("/dev/null", "w");
  kestul::cli::Options options;
  options.files = {input};
  (json ? options.jsonlPath : options.lpPath) = output;
  fs::remove(output);
  double cpuSeconds = 0;
  std::int64_t lines = 0;
  double megabytes = 0;
  for (auto _ : state) {
    const std::clock_t cpuStart = std::clock();
    const int status = kestul::cli::Run(options, quiet, quiet);
    cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.PauseTiming();
    if (status != 0) state.SkipWithError("kestul-cli failed");
    std::ifstream written(output, std::ios::binary);
    lines = 0;
    for (std::string line; std::getline(written, line);) ++lines;
    megabytes = static_cast<double>(fs::file_size(output)) / 1e6;
    fs::remove(output);
    state.ResumeTiming();
  }
  std::fclose(quiet);
  if (lines != kFrames) state.SkipWithError("not every record was written");
  state.SetLabel(std::string(json ? "--jsonl" : "--lp") + (inMemory ? " /dev/shm" : " /tmp"));
  state.counters["records_per_s"] = benchmark::Counter(
      static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["records_per_cpu_s"] =
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()) / cpuSeconds;
  state.counters["file_MB"] = megabytes;
}
BENCHMARK(BM_CliKissToDashboardFile)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

constexpr std::int64_t kSatnogsLines = 1000000;

// A SatNOGS export of a million telemetry frames of the simulated satellite, lines
// "time|HEX||station", newest first, written once per run of the benchmark program.
const std::string& SatnogsFile() {
  static const std::string path = [] {
    const fs::path p = fs::temp_directory_path() / "kestul_cli_bench_1m_satnogs.csv";
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!kestul::framegen::WriteLongSatnogsExport(out, kSatnogsLines, 2021)) return std::string();
    return p.string();
  }();
  return path;
}

// kestul-cli end to end on the export: read from the end of the file in pieces, every line
// decoded (90-byte telemetry frames) and written as a CSV line.
void BM_CliSatnogsToCsv(benchmark::State& state) {
  const std::string input = SatnogsFile();
  if (input.empty()) {
    state.SkipWithError("cannot write the export");
    return;
  }
  const std::string output = (fs::temp_directory_path() / "kestul_cli_bench_satnogs.csv").string();
  std::FILE* quiet = std::fopen("/dev/null", "w");
  kestul::cli::Options options;
  options.files = {input};
  options.csvPath = output;
  options.reader = kestul::cli::ReaderChoice::kSatnogs;
  options.decimalSeparator = '.';
  const std::clock_t cpuStart = std::clock();
  for (auto _ : state) {
    const int status = kestul::cli::Run(options, quiet, quiet);
    if (status != 0) state.SkipWithError("kestul-cli failed");
  }
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::fclose(quiet);
  // A CSV of a header and one line per frame shows that every line was decoded.
  std::ifstream csv(output, std::ios::binary);
  std::int64_t csvLines = 0;
  for (std::string line; std::getline(csv, line);) ++csvLines;
  if (csvLines != kSatnogsLines + 1) state.SkipWithError("not every line was decoded");
  const auto lines = static_cast<double>(kSatnogsLines);
  state.counters["lines_per_s"] =
      benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines_per_cpu_s"] = lines * static_cast<double>(state.iterations()) / cpuSeconds;
  state.counters["export_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  fs::remove(output);
}
BENCHMARK(BM_CliSatnogsToCsv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The decoded values of 2000 simulated frames, as the CSV lines take them.
const std::vector<double>& DecodedValues() {
  static const std::vector<double> values = [] {
    kestul::framegen::TelemetrySimulation simulation(21);
    std::vector<double> all;
    FrameBuffer buffer;
    ChannelValues decoded{};
    for (const auto& frame : simulation.NextPass(2000)) {
      const auto bytes = kestul::framegen::EncodeTelemetryFrame(frame.values);
      std::uint8_t withCommand[1 + kestul::framegen::kFrameLength] = {0};
      std::memcpy(withCommand + 1, bytes.data(), bytes.size());
      buffer.LoadFrame(withCommand, sizeof withCommand);
      kestul::DecodeValues(buffer, decoded);
      all.insert(all.end(), decoded.begin(), decoded.end());
    }
    return all;
  }();
  return values;
}

void BM_FormatGeneral15(benchmark::State& state) {
  const std::vector<double>& values = DecodedValues();
  char text[kestul::exporting::kGeneral15BufferSize];
  for (auto _ : state) {
    for (const double v : values) {
      benchmark::DoNotOptimize(kestul::exporting::WriteGeneral15(text, v, '.'));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_FormatGeneral15);

void BM_SnprintfG15(benchmark::State& state) {
  const std::vector<double>& values = DecodedValues();
  char text[64];
  for (auto _ : state) {
    for (const double v : values) {
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.15G", v));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_SnprintfG15);

void BM_ToCharsShortest(benchmark::State& state) {
  const std::vector<double>& values = DecodedValues();
  char text[64];
  for (auto _ : state) {
    for (const double v : values) {
      benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, v).ptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ToCharsShortest);

// A capture of a million telemetry frames of random bytes, written once per run of the
// benchmark program: every field takes any value, the hardest case for the number texts.
const std::string& RandomCaptureFile() {
  static const std::string path = [] {
    const fs::path p = fs::temp_directory_path() / "kestul_cli_bench_random_1m.kss";
    kestul::framegen::SplitMix64 random(25);
    std::ofstream out(p, std::ios::binary);
    std::string chunk;
    for (int done = 0; done < kFrames; done += kFramesPerPass) {
      chunk.clear();
      kestul::framegen::AppendRandomKissCapture(
          chunk, kFramesPerPass, kestul::framegen::kFirstFrameMs + 1000LL * done, random, false);
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    return p.string();
  }();
  return path;
}

// kestul-cli on the random capture: -o (range 0 = 0; into /dev/shm when there is one, else the
// temporary folder), --jsonl /dev/null (1), --lp /dev/null (2) or all three at once (3), with
// --threads 1 (range 1 = 1) or the default, a thread per processor (0). The pairs run side by
// side in one run, so their ratio holds on a shared machine.
void BM_CliRandomCapture(benchmark::State& state) {
  const int outputs = static_cast<int>(state.range(0));
  const fs::path folder =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const std::string csv = (folder / "kestul_cli_bench_random.csv").string();
  std::FILE* quiet = std::fopen("/dev/null", "w");
  kestul::cli::Options options;
  options.files = {RandomCaptureFile()};
  options.decimalSeparator = '.';
  options.threads = static_cast<int>(state.range(1));
  if (outputs == 0 || outputs == 3) options.csvPath = csv;
  if (outputs == 1 || outputs == 3) options.jsonlPath = "/dev/null";
  if (outputs == 2 || outputs == 3) options.lpPath = "/dev/null";
  double cpuSeconds = 0;
  for (auto _ : state) {
    const std::clock_t cpuStart = std::clock();
    if (kestul::cli::Run(options, quiet, quiet) != 0) state.SkipWithError("kestul-cli failed");
    cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.PauseTiming();
    fs::remove(csv);
    state.ResumeTiming();
  }
  std::fclose(quiet);
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_s"] = cpuSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CliRandomCapture)
    ->ArgNames({"outputs", "threads"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// Random doubles of every magnitude from 1e-7 to 1e14, off the decoder's patterns.
void BM_FormatGeneral15Random(benchmark::State& state) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i) values.push_back(mantissa(random) * std::pow(10.0, i % 22 - 7));
  char text[kestul::exporting::kGeneral15BufferSize];
  for (auto _ : state) {
    for (const double v : values) {
      benchmark::DoNotOptimize(kestul::exporting::WriteGeneral15(text, v, '.'));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_FormatGeneral15Random);

}  // namespace

BENCHMARK_MAIN();
