// The dashboard formats: JSON Lines and line protocol streams of the simulated satellite's
// telemetry frames (decoded as the batch decoder decodes them) to a file, and the record
// formats alone into memory, beside the CSV record line as a yardstick; and their shortest
// number text against the one it replaced.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_writer.h"
#include "decode/frame_decoder.h"
#include "export/csv_export.h"
#include "export/jsonl_format.h"
#include "export/line_protocol.h"
#include "export/record_streams.h"
#include "support/record_feed.h"
#include "support/shortest_number_reference.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace {

namespace fs = std::filesystem;
using kestul::ChannelValues;
using kestul::FrameBuffer;

constexpr int kFramesPerPass = 1000;
constexpr int kPasses = 1000;  // a million records per stream
constexpr int kLoadedPasses = 100;

struct Pass {
  std::vector<FrameBuffer> frames;
  std::vector<std::int64_t> millis;
  std::vector<ChannelValues> values;
};

// A hundred passes of frames (100 000), loaded and labelled once; the streams go through them
// again and again. As many different values as a long capture has, so that the number texts a
// writer remembers are found (or not) as they are there, not in a few frames always at hand.
const Pass& Frames() {
  static const Pass pass = [] {
    Pass p;
    kestul::framegen::TelemetrySimulation simulation(2020);
    for (int n = 0; n < kLoadedPasses; ++n) {
      for (const auto& sim : simulation.NextPass(kFramesPerPass)) {
        const auto bytes = kestul::framegen::EncodeTelemetryFrame(sim.values);
        FrameBuffer frame;
        frame.LoadFrame(bytes.data(), bytes.size());
        frame.SetTimestampLabel(kestul::framegen::FormatTimestamp(sim.timeMs));
        p.millis.push_back(sim.timeMs);
        ChannelValues values{};
        kestul::DecodeValues(frame, values);
        p.values.push_back(values);
        p.frames.push_back(std::move(frame));
      }
    }
    return p;
  }();
  return pass;
}

// `name` in `folder` (empty: the temporary folder), or /dev/null itself: the stream's own cost
// without the file system's. /dev/shm is a file system in memory: the page cache's copy
// without the disk. The file of an iteration is removed before the next, outside the timed part.
template <class Stream>
void StreamToFile(benchmark::State& state, const char* name, const char* folder = "") {
  const Pass& pass = Frames();
  const fs::path where = *folder != '\0' ? fs::path(folder) : fs::temp_directory_path();
  const std::string path = std::string(name) == "/dev/null" ? name : (where / name).string();
  if (!fs::is_directory(where)) {
    state.SkipWithError("no such folder");
    return;
  }
  std::int64_t records = 0;
  double bytesPerRecord = 0;
  double cpuSeconds = 0;  // of the whole process, the writing thread included
  for (auto _ : state) {
    const std::clock_t cpuStart = std::clock();
    Stream stream(false);
    if (!stream.Open(path)) state.SkipWithError("cannot open the output");
    stream.OnSourceStart({kestul::SourceKind::kKissFile, "pass.kss"});
    const std::size_t count = pass.frames.size();
    for (int i = 0; i < kPasses * kFramesPerPass; ++i) {
      const std::size_t k = static_cast<std::size_t>(i) % count;
      // Each round is a later pass: its own times, as a long capture has them.
      const std::int64_t shift = static_cast<std::int64_t>(i / static_cast<int>(count)) * 86400000;
      kestul::testsupport::FeedFrame(stream, pass.frames[k], {pass.millis[k] + shift, ""});
    }
    stream.OnSourceDone(kestul::SourceEnd{true});
    if (!stream.Finish()) state.SkipWithError("cannot write the output");
    records += stream.Counts().written;
    cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (path != "/dev/null") {
      state.PauseTiming();
      bytesPerRecord =
          static_cast<double>(fs::file_size(path)) / static_cast<double>(kPasses * kFramesPerPass);
      fs::remove(path);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(records);
  state.counters["records_per_cpu_s"] = static_cast<double>(records) / cpuSeconds;
  if (path != "/dev/null") state.counters["bytes_per_record"] = bytesPerRecord;
}

// Frame -> decoded -> JSON Lines file, a million records.
void BM_JsonLinesFile(benchmark::State& state) {
  StreamToFile<kestul::exporting::JsonLinesStream>(state, "kestul_exports_bench.jsonl");
}
BENCHMARK(BM_JsonLinesFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frame -> decoded -> line protocol file, a million records.
void BM_LineProtocolFile(benchmark::State& state) {
  StreamToFile<kestul::exporting::LineProtocolStream>(state, "kestul_exports_bench.lp");
}
BENCHMARK(BM_LineProtocolFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonLinesShm(benchmark::State& state) {
  StreamToFile<kestul::exporting::JsonLinesStream>(state, "kestul_exports_bench.jsonl", "/dev/shm");
}
BENCHMARK(BM_JsonLinesShm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineProtocolShm(benchmark::State& state) {
  StreamToFile<kestul::exporting::LineProtocolStream>(state, "kestul_exports_bench.lp", "/dev/shm");
}
BENCHMARK(BM_LineProtocolShm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonLinesDevNull(benchmark::State& state) {
  StreamToFile<kestul::exporting::JsonLinesStream>(state, "/dev/null");
}
BENCHMARK(BM_JsonLinesDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineProtocolDevNull(benchmark::State& state) {
  StreamToFile<kestul::exporting::LineProtocolStream>(state, "/dev/null");
}
BENCHMARK(BM_LineProtocolDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The record formats alone, over decoded values, into a buffer that is reused.
void BM_JsonLineRecord(benchmark::State& state) {
  const Pass& pass = Frames();
  kestul::exporting::JsonLineWriter writer;
  std::string out;
  std::size_t k = 0;
  for (auto _ : state) {
    out.clear();
    writer.Append(out, {"2024-05-14 06:31:12", pass.millis[k], "kiss", ""}, pass.values[k]);
    benchmark::DoNotOptimize(out.data());
    k = (k + 1) % pass.values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsonLineRecord);

void BM_LineProtocolRecord(benchmark::State& state) {
  const Pass& pass = Frames();
  kestul::exporting::LineProtocolWriter writer;
  std::string out;
  std::size_t k = 0;
  for (auto _ : state) {
    out.clear();
    writer.Append(out, {"2024-05-14 06:31:12", pass.millis[k], "kiss", ""}, pass.values[k]);
    benchmark::DoNotOptimize(out.data());
    k = (k + 1) % pass.values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineProtocolRecord);

void BM_CsvRecordYardstick(benchmark::State& state) {
  const Pass& pass = Frames();
  kestul::exporting::CsvRecordWriter writer('.');
  std::vector<char> out(kestul::exporting::CsvRecordMaxBytes(19));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer.Write(out.data(), "2024-05-14 06:31:12", pass.values[k]));
    k = (k + 1) % pass.values.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CsvRecordYardstick);

// The shortest number text of JSON Lines and line protocol (range 0 = 1) against the trial
// divisions it replaced (0), side by side in one run, on the values the decoder gives for
// frames of random bytes (range 1 = 0: every field any value, most texts new) and for the
// simulated satellite (1).
void BM_ShortestNumber(benchmark::State& state) {
  const bool now = state.range(0) == 1;
  std::vector<double> values;
  if (state.range(1) == 0) {
    kestul::framegen::SplitMix64 random(25);
    FrameBuffer frame;
    std::uint8_t bytes[1 + kestul::kTelemetryCount] = {};
    for (int i = 0; i < 20000; ++i) {
      for (std::size_t j = 1; j < sizeof bytes; ++j) {
        bytes[j] = static_cast<std::uint8_t>(random.Next());
      }
      frame.LoadFrame(bytes, sizeof bytes);
      ChannelValues decoded{};
      kestul::DecodeValues(frame, decoded);
      values.insert(values.end(), decoded.begin(), decoded.end());
    }
  } else {
    for (std::size_t i = 0; i < 20000; ++i) {
      const ChannelValues& decoded = Frames().values[i];
      values.insert(values.end(), decoded.begin(), decoded.end());
    }
  }
  char text[kestul::exporting::kShortestNumberMax];
  for (auto _ : state) {
    for (const double v : values) {
      benchmark::DoNotOptimize(now ? kestul::exporting::WriteShortestNumber(text, v)
                                   : kestul::testsupport::WriteShortestNumberByTrials(text, v));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ShortestNumber)->ArgNames({"now", "values"})->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
