// The cost of limits per record: the tracker fed the 47 decoded values and 26 lamp bits of
// every record, with limits on every channel and lamp (the worst case) and with the shipped
// sample file, beside decoding alone and decoding followed by the tracker, as the batch
// decoder will run them. Records of the synthetic satellite, decoded from real frame bytes.
//
// Run: ./build/default/bin/limits_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decode/frame_decoder.h"
#include "export/number_format.h"
#include "frame/frame_buffer.h"
#include "limits/episode_tracker.h"
#include "limits/limits_file.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace {

using kestul::ChannelValues;
using kestul::FrameBuffer;

constexpr std::size_t kRecordCount = 16384;

struct Record {
  std::int64_t utcMillis;
  ChannelValues values;
  std::uint32_t lampBits;
};

struct Data {
  std::vector<FrameBuffer> buffers;
  std::vector<Record> records;
};

const Data& TestData() {
  static const Data data = [] {
    Data d;
    d.buffers.resize(kRecordCount);
    d.records.reserve(kRecordCount);
    kestul::framegen::TelemetrySimulation simulation(7);
    while (d.records.size() < kRecordCount) {
      for (const auto& simulated : simulation.NextPass(240)) {
        if (d.records.size() == kRecordCount) break;
        const auto telemetry = kestul::framegen::EncodeTelemetryFrame(simulated.values);
        std::vector<std::uint8_t> bytes{0};
        bytes.insert(bytes.end(), telemetry.begin(), telemetry.end());
        FrameBuffer& buffer = d.buffers[d.records.size()];
        buffer.LoadFrame(bytes.data(), bytes.size());
        Record record{simulated.timeMs, {}, 0};
        kestul::DecodeValues(buffer, record.values);
        record.lampBits = static_cast<std::uint32_t>(
            kestul::exporting::RoundHalfEven32(record.values[kestul::kSystemsOnChannel]));
        d.records.push_back(record);
      }
    }
    return d;
  }();
  return data;
}

// Limits on all 47 channels and 26 lamps (the worst case), set at quantiles of each channel's
// values so that about one sample in a hundred is outside yellow and one in five hundred
// outside red, with episodes opening and closing all along, as on a bad day; or, `quiet`, at
// the extremes so that nothing is ever outside. (Channels that never change have a range of
// one value: equal to a limit is inside.)
kestul::LimitSet EveryChannel(bool quiet) {
  kestul::LimitSet limits;
  const auto& records = TestData().records;
  std::vector<double> sorted(records.size());
  for (std::size_t c = 0; c < kestul::kChannelCount; ++c) {
    for (std::size_t i = 0; i < records.size(); ++i) sorted[i] = records[i].values[c];
    std::sort(sorted.begin(), sorted.end());
    const auto quantile = [&sorted](double q) {
      return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    kestul::ChannelLimits& l = limits.channels[c];
    l.yellow = {true, quantile(quiet ? 0 : 0.005), quantile(quiet ? 1 : 0.995), "", ""};
    l.red = {true, quantile(quiet ? 0 : 0.001), quantile(quiet ? 1 : 0.999), "", ""};
    l.persistence = 2;
    l.deadband = 0.001 * (sorted.back() - sorted.front());
  }
  if (!quiet) limits.channels[kestul::kObcModeChannel].redStates = 1u << 8;
  // Expect each lamp in the state it shows most often: lamps that flicker give an episode
  // every few records. Quiet: only the lamps that never change.
  for (std::size_t j = 0; j < kestul::kLampCount; ++j) {
    std::size_t ones = 0;
    for (const Record& r : records) ones += (r.lampBits >> j) & 1u;
    if (quiet && ones != 0 && ones != records.size()) continue;
    limits.lamps[j].expect = ones * 2 >= records.size() ? 1 : 0;
  }
  return limits;
}

kestul::LimitSet SampleFile() {
  return kestul::ReadLimitsFile(KESTUL_SAMPLES_DIR "/limits.ini", true).limits;
}

void Report(benchmark::State& state, std::int64_t events) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecordCount));
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(kRecordCount) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["events_per_pass"] =
      static_cast<double>(events) / static_cast<double>(state.iterations());
}

void RunTracker(benchmark::State& state, const kestul::LimitSet& limits) {
  const auto& records = TestData().records;
  std::int64_t events = 0;
  for (auto _ : state) {
    kestul::EpisodeTracker tracker(limits, [&events](const kestul::EpisodeEvent&) { ++events; });
    for (const Record& r : records) tracker.Feed(r.utcMillis, r.values, r.lampBits);
    tracker.Finish();
    benchmark::DoNotOptimize(tracker.WorstLevel());
  }
  Report(state, events);
}

void BM_TrackerEveryChannel(benchmark::State& state) { RunTracker(state, EveryChannel(false)); }
BENCHMARK(BM_TrackerEveryChannel);

// Every channel checked, no value ever outside: the cost of the first test alone.
void BM_TrackerEveryChannelQuiet(benchmark::State& state) { RunTracker(state, EveryChannel(true)); }
BENCHMARK(BM_TrackerEveryChannelQuiet);

void BM_TrackerSampleFile(benchmark::State& state) { RunTracker(state, SampleFile()); }
BENCHMARK(BM_TrackerSampleFile);

// Decoding alone, then decoding with the worst-case limits: the difference is what limits add
// to the batch decoder's work per record.
void BM_Decode(benchmark::State& state) {
  const Data& data = TestData();
  ChannelValues values{};
  for (auto _ : state) {
    for (const FrameBuffer& buffer : data.buffers) {
      kestul::DecodeValues(buffer, values);
      benchmark::DoNotOptimize(values);
    }
  }
  Report(state, 0);
}
BENCHMARK(BM_Decode);

void BM_DecodeWithLimits(benchmark::State& state) {
  const Data& data = TestData();
  const kestul::LimitSet limits = EveryChannel(false);
  ChannelValues values{};
  std::int64_t events = 0;
  for (auto _ : state) {
    kestul::EpisodeTracker tracker(limits, [&events](const kestul::EpisodeEvent&) { ++events; });
    for (std::size_t i = 0; i < kRecordCount; ++i) {
      kestul::DecodeValues(data.buffers[i], values);
      const auto bits = static_cast<std::uint32_t>(
          kestul::exporting::RoundHalfEven32(values[kestul::kSystemsOnChannel]));
      tracker.Feed(data.records[i].utcMillis, values, bits);
    }
    tracker.Finish();
    benchmark::DoNotOptimize(tracker.WorstLevel());
  }
  Report(state, events);
}
BENCHMARK(BM_DecodeWithLimits);

}  // namespace

BENCHMARK_MAIN();
