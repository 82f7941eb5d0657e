// The mission archive: import of a mission's KISS captures (new, then again: nothing new, and
// frame by frame through the lookup), its size per frame, one channel over 1 % of the mission,
// and the whole mission's summary at 2000 columns. The mission is framegen's (--mission), of
// KESTUL_ARCHIVE_BENCH_FRAMES frames (default 1 000 000; 14 000 000 is a year), written once
// into the temporary folder and kept for later runs. Peak memory: run the import alone under
// /usr/bin/time -v (--benchmark_filter=BM_ImportKiss).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "archive/archive_writer.h"
#include "mission_writer.h"
#include "support/archive_import.h"

namespace {

namespace fs = std::filesystem;
using namespace kestul;

std::int64_t MissionFrames() {
  const char* text = std::getenv("KESTUL_ARCHIVE_BENCH_FRAMES");
  const long long n = text ? std::atoll(text) : 0;
  return n > 0 ? n : 1000000;
}

constexpr int kPassesPerDay = 160;
constexpr int kFramesPerPass = 240;

const fs::path& MissionDir() {
  static const fs::path dir = [] {
    const std::int64_t perDay = kPassesPerDay * kFramesPerPass;
    framegen::MissionOptions options;
    options.days = static_cast<int>((MissionFrames() + perDay - 1) / perDay);
    options.passesPerDay = kPassesPerDay;
    options.framesPerPass = kFramesPerPass;
    const fs::path path =
        fs::temp_directory_path() / ("kestul_archive_bench_" + std::to_string(options.days) + "d");
    options.outDir = path.string();
    if (!fs::exists(path / "done")) {
      framegen::MissionCounts counts;
      if (!framegen::WriteMission(options, counts)) std::abort();
      std::FILE* done = std::fopen((path / "done").c_str(), "w");
      if (done) std::fclose(done);
    }
    return path;
  }();
  return dir;
}

std::vector<std::string> KissCaptures() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(MissionDir() / "kiss")) {
    files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ArchivePath() { return (MissionDir() / "archive.sqlite").string(); }

std::unique_ptr<ArchiveStore> OpenArchive() {
  Status status = Status::Ok();
  auto store = ArchiveStore::Open(ArchivePath(), status);
  if (!store) std::abort();
  return store;
}

ArchiveImportCounts ImportAll(ArchiveStore& store) {
  ArchiveWriter writer(store);
  for (const std::string& file : KissCaptures()) testsupport::ImportKissFile(file, writer);
  return writer.Counts();
}

// Every KISS capture of the mission into a new archive.
void BM_ImportKiss(benchmark::State& state) {
  const std::vector<std::string> files = KissCaptures();
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(ArchivePath() + suffix);
    auto store = OpenArchive();
    state.ResumeTiming();
    const ArchiveImportCounts counts = ImportAll(*store);
    frames += counts.framesNew;
    if (counts.framesNotArchived != 0) state.SkipWithError("frames not archived");
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
  std::uint64_t bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(ArchivePath() + suffix, ec);
    if (!ec) bytes += size;
  }
  state.counters["bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_ImportKiss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::unique_ptr<ArchiveStore> FilledArchive() {
  if (!fs::exists(ArchivePath())) {
    auto store = OpenArchive();
    ImportAll(*store);
  }
  return OpenArchive();
}

// The same captures again: known files, nothing new.
void BM_ReimportKiss(benchmark::State& state) {
  auto store = FilledArchive();
  std::int64_t frames = 0;
  for (auto _ : state) {
    const ArchiveImportCounts counts = ImportAll(*store);
    if (counts.framesNew != 0) state.SkipWithError("new frames on a second import");
    frames += counts.framesAlready;
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReimportKiss)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first tenth of the mission's frames again, as from a live connection: no known file,
// so each frame is looked up (and found).
void BM_ReimportFrameByFrame(benchmark::State& state) {
  auto store = FilledArchive();
  const std::int64_t wanted = MissionFrames() / 10;
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> bytes;
  const Status read =
      store->ForEachFrame(kArchiveFirstMillis, kArchiveLastMillis, [&](const ArchivedFrame& f) {
        times.push_back(f.utcMillis);
        // Whole frames (an archive of version 1 has them without their last byte: a 0 there).
        bytes.insert(bytes.end(), f.bytes, f.bytes + f.size);
        bytes.resize(times.size() * kArchivedFrameBytes);
        return static_cast<std::int64_t>(times.size()) < wanted;
      });
  if (!read) {
    state.SkipWithError(read.Reason().c_str());
    return;
  }
  std::int64_t frames = 0;
  FrameBuffer buffer;
  for (auto _ : state) {
    ArchiveWriter writer(*store);
    writer.OnSourceStart({SourceKind::kKissFile, "(not a file)"});
    for (std::size_t i = 0; i < times.size(); ++i) {
      buffer.LoadFrame(bytes.data() + i * kArchivedFrameBytes, kArchivedFrameBytes);
      testsupport::FeedFrame(writer, buffer, Reception{times[i], {}});
    }
    writer.OnSourceDone(SourceEnd{false});
    if (writer.Counts().framesNew != 0) state.SkipWithError("new frames");
    frames += writer.Counts().framesAlready;
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReimportFrameByFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One channel's values over a range in the middle of the mission: 1 % of its time
// (argument 0), or the time that holds 140 000 frames, 1 % of a 14 M-frame year (argument 1).
void BM_ChannelRange(benchmark::State& state) {
  auto store = FilledArchive();
  ArchiveInfo info;
  if (!store->Info(info)) {
    state.SkipWithError("cannot read the archive");
    return;
  }
  const std::int64_t span = info.lastMillis - info.firstMillis;
  const double part = state.range(0) == 0 ? 0.01 : 140000.0 / static_cast<double>(info.frames);
  const std::int64_t from = info.firstMillis + span / 4;
  const std::int64_t to = from + static_cast<std::int64_t>(static_cast<double>(span) * part);
  std::vector<std::pair<std::int64_t, double>> values;
  for (auto _ : state) {
    values.clear();
    const Status read = store->ForEachChannelValue(5, from, to, [&](std::int64_t t, double v) {
      values.emplace_back(t, v);
      return true;
    });
    if (!read) state.SkipWithError(read.Reason().c_str());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["values"] = static_cast<double>(values.size());
}
BENCHMARK(BM_ChannelRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole mission for one channel at 2000 columns.
void BM_MissionSummary2000(benchmark::State& state) {
  auto store = FilledArchive();
  ArchiveInfo info;
  if (!store->Info(info)) {
    state.SkipWithError("cannot read the archive");
    return;
  }
  std::vector<ColumnStats> columns;
  for (auto _ : state) {
    const Status read =
        store->ColumnSummary({5}, info.firstMillis, info.lastMillis + 1, 2000, columns);
    if (!read) state.SkipWithError(read.Reason().c_str());
    benchmark::DoNotOptimize(columns.data());
  }
  state.counters["frames"] = static_cast<double>(info.frames);
}
BENCHMARK(BM_MissionSummary2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
