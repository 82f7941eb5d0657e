// Sharing with the SatNOGS DB: 10 000 archived frames sent to the stand-in server of
// tests/support on 127.0.0.1 at no rate limit, each submission kept in the archive as it is
// answered; the connection is kept from request to request (the counter "connections" says
// how many were opened). The bar: at least 2 000 frames a second.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive_store.h"
#include "archive/archive_writer.h"
#include "publish/satnogs_share.h"
#include "support/archive_import.h"
#include "support/record_feed.h"
#include "support/satnogs_standin.h"

namespace {

namespace fs = std::filesystem;
using namespace kestul;

// Each iteration shares this many frames, so the frames/s counter comes out as kFrames times the
// iteration count over the elapsed time.
constexpr std::int64_t kFrames = 10000;

void BM_ShareArchive(benchmark::State& state) {
  // The process id in the folder name keeps benchmark runs that overlap from opening the same
  // archive.
  const fs::path dir =
      fs::temp_directory_path() / ("kestul_satnogs_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "archive.sqlite").string();
  Status status = Status::Ok();
  std::unique_ptr<ArchiveStore> store = ArchiveStore::Open(path, status);
  if (!store) {
    state.SkipWithError(status.Reason().c_str());
    return;
  }
  {
    // The archive is filled once, outside the timed loop. The writer lives in this scope so it is
    // gone before the store is shared.
    const testsupport::SimulatedFrames frames = testsupport::SimulateFrames(kFrames, 21);
    ArchiveWriter writer(*store);
    FrameBuffer buffer;
    writer.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
    for (std::int64_t i = 0; i < kFrames; ++i) {
      testsupport::LoadTelemetryBytes(frames.Frame(static_cast<std::size_t>(i)), buffer);
      testsupport::FeedFrame(writer, buffer,
                             Reception{frames.times[static_cast<std::size_t>(i)], ""},
                             SourceKind::kLive);
    }
    writer.OnSourceDone(SourceEnd{});
  }
  testsupport::SatnogsStandin server;
  if (!server.Start()) {
    state.SkipWithError("the stand-in server did not start");
    return;
  }
  publish::SatnogsStation station;
  station.callsign = "DL1ABC";
  station.latitude = 48.1;
  station.longitude = 11.6;
  station.noradId = 99901;
  station.baseUrl = server.BaseUrl();
  station.ratePerSecond = 0;
  // Never set here, so the share is not asked to stop early.
  const std::atomic<bool> stop{false};
  std::int64_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // With timing paused, clearing the recorded submissions makes every iteration share all
    // kFrames again rather than find them already submitted.
    sqlite3_exec(store->Handle(), "DELETE FROM submission", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    const publish::ShareResult result =
        publish::ShareArchive(*store, station, publish::ShareTiming{}, stop, nullptr);
    if (!result.failure || result.counts.sent != kFrames) {
      state.SkipWithError(("not every frame was sent: " + result.failure.Reason()).c_str());
      break;
    }
    sent += result.counts.sent;
  }
  // kIsRate divides the total sent over all iterations by the measured real time, e.g. 30 000
  // frames in 10 s reads 3 000 frames/s.
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  // Averaged per iteration: 3 connections over 3 iterations reads 1, one connection kept for a
  // whole share.
  state.counters["connections"] =
      static_cast<double>(server.Connections()) / static_cast<double>(state.iterations());
  // The store is closed before its folder is removed, so the SQLite file is not open while it is
  // deleted.
  store.reset();
  fs::remove_all(dir);
}
// Real time is used because the work is mostly waits on the socket and the disk, not CPU time on
// this thread.
BENCHMARK(BM_ShareArchive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
