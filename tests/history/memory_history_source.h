// A HistorySource over frames held in memory, for the history window's tests and its demo: the
// same answers a mission archive gives, from a sorted list of (time, 47 values). Column and
// statistics queries use min/max/sum summaries of blocks of frames, so that long ranges are
// read as an archive reads them, and every answer is exact.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "history_source.h"

namespace kestul::ui {

struct HistoryFrame {
  std::int64_t timeMs = 0;
  ChannelValues values{};
};

class MemoryHistorySource : public HistorySource {
 public:
  static constexpr std::size_t kBlock = 64;

  explicit MemoryHistorySource(std::vector<HistoryFrame> frames = {});

  // Adds frames newer than every frame held (as a live pass brings them).
  void Append(const std::vector<HistoryFrame>& frames);
  const std::vector<HistoryFrame>& Frames() const { return m_frames; }

  MissionExtent Extent() override;
  void Columns(int channel, std::int64_t fromMs, std::int64_t toMs, int columns,
               std::vector<ColumnStats>& out) override;
  bool RawSamples(int channel, std::int64_t fromMs, std::int64_t toMs, std::size_t maxSamples,
                  std::vector<Sample>& out) override;
  std::optional<Sample> NearestFrame(int channel, std::int64_t timeMs) override;
  RangeStatistics Statistics(int channel, std::int64_t fromMs, std::int64_t toMs) override;
  void LampColumns(std::int64_t fromMs, std::int64_t toMs, int columns,
                   std::vector<LampColumn>& out) override;
  std::optional<PassRange> PassAround(std::int64_t timeMs, std::int64_t gapMs) override;
  void ForEachFrame(std::int64_t fromMs, std::int64_t toMs, const FrameVisitor& visit) override;

 private:
  struct Block {
    double min = 0;
    double max = 0;
    double sum = 0;
  };
  std::size_t IndexAtOrAfter(std::int64_t timeMs) const;
  // The summary of frames [begin, end) of one channel.
  ColumnStats Summarise(int channel, std::size_t begin, std::size_t end) const;
  LampColumn Lamps(std::size_t begin, std::size_t end) const;
  void RebuildBlocksFrom(std::size_t firstBlock);

  std::vector<HistoryFrame> m_frames;
  std::vector<Block> m_blocks;  // block b of channel k at [b * kChannelCount + k]
  std::vector<LampColumn> m_lampBlocks;
};

// Lamp bits as channel 13 holds them.
std::uint32_t LampBits(const ChannelValues& values);

// A synthetic mission: `passes` passes of `framesPerPass` frames `frameStepMs` apart, starting
// at `startMs`, the passes `passStepMs` apart; smooth battery, temperature and current curves,
// mode changes, lamp bits, a little noise.
std::vector<HistoryFrame> SyntheticMission(std::int64_t startMs, int passes, int framesPerPass,
                                           std::int64_t frameStepMs, std::int64_t passStepMs,
                                           std::uint32_t seed);

}  // namespace kestul::ui
