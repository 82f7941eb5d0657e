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
#include <vector>

#include "decode/frame_decoder.h"
#include "decode/record_table.h"
#include "intake/frame_buffer.h"

namespace {

using kestul::FrameBuffer;

constexpr std::size_t kFrameCount = 4096;
constexpr std::size_t kFrameLength = 1 + kestul::kTelemetryCount;  // command byte + 90

// A small deterministic generator, so every run decodes the same frames.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // -span..span
  std::int64_t Step(std::int64_t span) {
    return static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(2 * span + 1)) - span;
  }
};

// Writes `value` into the field of `width` bits at bit position `start` (position 1 being the
// first bit of the command byte), most significant bit first.
void PutField(std::vector<std::uint8_t>& frame, int start, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) {
    const int bit = start - 1 + i;
    const auto byte = static_cast<std::size_t>(bit / 8);
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if ((value >> (width - 1 - i)) & 1u) {
      frame[byte] = static_cast<std::uint8_t>(frame[byte] | mask);
    } else {
      frame[byte] = static_cast<std::uint8_t>(frame[byte] & ~mask);
    }
  }
}

// Raw field values as a satellite sends them: a slowly wandering level per channel around a
// typical reading, counters that rise, a few status bits that switch, signed readings that
// cross zero. Frames differ from each other but not like noise.
std::vector<std::vector<std::uint8_t>> MakeFrames() {
  const auto& layout = kestul::TelemetryLayout();
  SplitMix64 random{20240317};
  // Typical raw reading and how far it wanders per frame, by channel.
  struct Level {
    std::int64_t value, low, high, step;
  };
  std::vector<Level> levels(kestul::kChannelCount);
  for (int k = 0; k < kestul::kChannelCount; ++k) {
    const int width = layout[static_cast<std::size_t>(k)].width;
    const std::int64_t top = width >= 32 ? 0x7FFFFFFF : (std::int64_t{1} << width) - 1;
    levels[static_cast<std::size_t>(k)] = {top / 2, 0, top, width >= 10 ? 3 : 0};
  }
  auto set = [&](int k, std::int64_t value, std::int64_t low, std::int64_t high,
                 std::int64_t step) {
    levels[static_cast<std::size_t>(k)] = {value, low, high, step};
  };
  set(0, 2950, 2600, 3300, 4);  // battery about 7.5 V
  set(1, 2150, 2050, 2300, 2);  // OBC about 32 degrees
  for (int k : {2, 3, 4}) set(k, 800, 700, 1022, 5);
  set(5, 300, 250, 400, 1);
  set(8, 86400, 86400, 0x7FFFFFFF, 0);  // uptime, raised below
  set(9, 12, 12, 255, 0);
  set(13, 0x2A5F0F3, 0, 0x3FFFFFF, 0);  // status word, bits switched below
  set(14, 0x1FFF, 0, 0x1FFF, 0);
  for (int k = 15; k <= 26; ++k) set(k, 500, 300, 1000, 6);
  for (int k = 30; k <= 32; ++k) set(k, 1500, 1400, 1600, 3);
  for (int k = 35; k <= 45; ++k) set(k, 0, -3000, 3000, 40);  // signed, around zero
  set(39, 1200, -5000, 5000, 20);

  std::vector<std::vector<std::uint8_t>> frames;
  frames.reserve(kFrameCount);
  std::vector<std::uint8_t> frame(kFrameLength, 0);
  // AX.25 header: destination, source, control 0x03, PID 0xF0.
  const char header[] = "CQ    \x60KSTL1 \x61";
  for (int i = 0; i < 14; ++i) {
    frame[static_cast<std::size_t>(1 + i)] = static_cast<std::uint8_t>(header[i] << (i % 7 < 6));
  }
  frame[15] = 0x03;
  frame[16] = 0xF0;
  for (std::size_t n = 0; n < kFrameCount; ++n) {
    for (int k = 0; k < kestul::kChannelCount - 1; ++k) {  // 46 shares the bits of 40
      Level& level = levels[static_cast<std::size_t>(k)];
      level.value += random.Step(level.step);
      if (level.value < level.low) level.value = level.low;
      if (level.value > level.high) level.value = level.high;
    }
    levels[8].value += 30;                               // uptime in seconds
    levels[10].value = (levels[10].value + 1) & 0xFFFF;  // packets sent
    if (random.Next() % 50 == 0) levels[11].value = (levels[11].value + 1) & 0xFF;
    levels[12].value = levels[11].value;
    if (random.Next() % 8 == 0) levels[13].value ^= 1 << (random.Next() % 26);
    levels[6].value = static_cast<std::int64_t>((n / 600) % 9);  // OBC mode 0..8
    levels[7].value = static_cast<std::int64_t>((n / 600) % 8);
    if (random.Next() % 300 == 0) levels[2].value = 1023;  // current sensor off
    for (int k = 0; k < kestul::kChannelCount - 1; ++k) {
      const auto& field = layout[static_cast<std::size_t>(k)];
      PutField(frame, field.start, field.width,
               static_cast<std::uint32_t>(levels[static_cast<std::size_t>(k)].value));
    }
    frames.push_back(frame);
  }
  return frames;
}

const std::vector<std::vector<std::uint8_t>>& Frames() {
  static const auto frames = MakeFrames();
  return frames;
}

// One buffer per frame, loaded as a reader leaves it, with a timestamp label.
std::vector<FrameBuffer> LoadedBuffers() {
  std::vector<FrameBuffer> buffers(Frames().size());
  char label[32];
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    buffers[i].LoadFrame(Frames()[i].data(), Frames()[i].size());
    std::snprintf(label, sizeof label, "2024-03-17 %02zu:%02zu:%02zu", (i / 3600) % 24,
                  (i / 60) % 60, i % 60);
    buffers[i].SetTimestampLabel(label);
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
    kestul::DecodeValuesFromBits(texts[i], values);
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
    kestul::DecodeValuesFromBits(texts[i], slot->Values);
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
    const bool loaded = buffer.LoadFrame(frames[i].data(), frames[i].size());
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
    buffer.LoadFrame(frames[i].data(), frames[i].size());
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
