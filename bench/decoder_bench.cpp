// Speed of the frame decoder: the byte reader (DecodeValues, DecodeTelemetryFrame) side by
// side with the literal reading of the bit text (FrameBits + BitsToInt32 per field), on a few
// thousand distinct, plausible telemetry frames, plus the cost of loading a frame.
//
// Run: ./build/default/bin/decoder_bench [--benchmark_repetitions=5]
// (--benchmark_out=FILE --benchmark_out_format=json for a machine-readable copy.) At the end the
// run prints the frames per second of the byte reader and its ratio to the literal reading, both
// taken from this one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture_writer.h"
#include "decode/frame_decoder.h"
#include "decode/record_table.h"
#include "frame/frame_buffer.h"
#include "support/literal_decoder.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace {

using kestul::FrameBuffer;

constexpr std::size_t kFrameCount = 4096;

// One received telemetry frame: command byte 0 and the 90 frame bytes, and its reception time.
struct ReceivedFrame {
  std::vector<std::uint8_t> bytes;
  std::string timestamp;
};

// Frames of the synthetic satellite (tools/framegen), pass after pass: values that move as a
// real satellite's do (sun and eclipse, modes, counters, status bits, attitude), so that the
// frames differ from each other but not like noise.
std::vector<ReceivedFrame> MakeFrames() {
  std::vector<ReceivedFrame> frames;
  frames.reserve(kFrameCount);
  kestul::framegen::TelemetrySimulation simulation(1);
  while (frames.size() < kFrameCount) {
    for (const auto& simulated : simulation.NextPass(240)) {
      if (frames.size() == kFrameCount) break;
      const auto telemetry = kestul::framegen::EncodeTelemetryFrame(simulated.values);
      ReceivedFrame frame{{0}, kestul::framegen::FormatTimestamp(simulated.timeMs)};
      frame.bytes.insert(frame.bytes.end(), telemetry.begin(), telemetry.end());
      frames.push_back(std::move(frame));
    }
  }
  return frames;
}

const std::vector<ReceivedFrame>& Frames() {
  static const auto frames = MakeFrames();
  return frames;
}

// One buffer per frame, loaded as a reader leaves it, with the frame's timestamp label.
std::vector<FrameBuffer> LoadedBuffers() {
  std::vector<FrameBuffer> buffers(Frames().size());
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    buffers[i].LoadFrame(Frames()[i].bytes.data(), Frames()[i].bytes.size());
    buffers[i].SetTimestampLabel(Frames()[i].timestamp);
  }
  return buffers;
}

// The bit text of every frame, as the buffer builds it when the frame is loaded.
std::vector<std::string> BitTexts(const std::vector<FrameBuffer>& buffers) {
  std::vector<std::string> texts;
  texts.reserve(buffers.size());
  for (const FrameBuffer& buffer : buffers) texts.push_back(buffer.FrameBits());
  return texts;
}

void BM_DecodeValues(benchmark::State& state) {
  const std::vector<FrameBuffer> buffers = LoadedBuffers();
  kestul::ChannelValues values{};
  std::size_t i = 0;
  for (auto _ : state) {
    kestul::DecodeValues(buffers[i], values);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
    if (++i == buffers.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeValues);

void BM_DecodeValuesFromBits(benchmark::State& state) {
  const std::vector<std::string> texts = BitTexts(LoadedBuffers());
  kestul::ChannelValues values{};
  std::size_t i = 0;
  for (auto _ : state) {
    kestul::testsupport::DecodeValuesFromBits(texts[i], values);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeValuesFromBits);

// The whole decoder step: timestamp copy, 47 values, the record counted. The table is emptied
// when full, as the next load would.
void BM_DecodeTelemetryFrame(benchmark::State& state) {
  const std::vector<FrameBuffer> buffers = LoadedBuffers();
  kestul::RecordTable table;
  table.Reset();
  std::size_t i = 0;
  for (auto _ : state) {
    if (table.IsFull()) table.Reset();
    benchmark::DoNotOptimize(kestul::DecodeTelemetryFrame(buffers[i], table));
    if (++i == buffers.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeTelemetryFrame);

// The same step with the literal reading of the bit text.
void BM_DecodeTelemetryFrameFromBits(benchmark::State& state) {
  const std::vector<FrameBuffer> buffers = LoadedBuffers();
  const std::vector<std::string> texts = BitTexts(buffers);
  kestul::RecordTable table;
  table.Reset();
  std::size_t i = 0;
  for (auto _ : state) {
    if (table.IsFull()) table.Reset();
    kestul::TlmRecord* slot = table.NextSlot();
    slot->Timestamp.assign(buffers[i].TimestampLabel());
    kestul::testsupport::DecodeValuesFromBits(texts[i], slot->Values);
    table.Commit();
    benchmark::ClobberMemory();
    if (++i == buffers.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeTelemetryFrameFromBits);

// What every frame of a load costs before decoding: storing it and the telemetry test.
void BM_LoadFrameIsTelemetry(benchmark::State& state) {
  const auto& frames = Frames();
  FrameBuffer buffer;
  std::size_t i = 0;
  for (auto _ : state) {
    const bool loaded = buffer.LoadFrame(frames[i].bytes.data(), frames[i].bytes.size());
    benchmark::DoNotOptimize(loaded && buffer.IsTelemetryFrame());
    if (++i == frames.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadFrameIsTelemetry);

// Loading plus building the bit text, which the literal reading needs for every frame.
void BM_LoadFrameWithBitText(benchmark::State& state) {
  const auto& frames = Frames();
  FrameBuffer buffer;
  std::size_t i = 0;
  for (auto _ : state) {
    buffer.LoadFrame(frames[i].bytes.data(), frames[i].bytes.size());
    benchmark::DoNotOptimize(buffer.FrameBits().data());
    if (++i == frames.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadFrameWithBitText);

// Prints the runs as usual and, at the end, the byte reader's speed against the bar and its
// ratio to the literal reading, from the runs of this process.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a run piped into a file stays plain text.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      const auto rate = run.counters.find("items_per_second");
      if (run.error_occurred || rate == run.counters.end()) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        m_rates[run.run_name.function_name] = rate->second.value;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_DecodeValues", "BM_DecodeValuesFromBits"},
        {"BM_DecodeTelemetryFrame", "BM_DecodeTelemetryFrameFromBits"}};
    char line[200];
    for (const auto& [fast, literal] : pairs) {
      if (m_rates.count(fast) == 0 || m_rates.count(literal) == 0) continue;
      const double f = m_rates[fast];
      const double l = m_rates[literal];
      std::snprintf(line, sizeof line,
                    "%-24s %7.2f M frames/s (bar 5)   literal %6.3f M frames/s   ratio %5.1f x "
                    "(bar 30)\n",
                    fast, f / 1e6, l / 1e6, f / l);
      out << line;
    }
  }

 private:
  std::map<std::string, double> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
