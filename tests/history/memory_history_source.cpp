// The in-memory HistorySource of the history window's tests.
#include "memory_history_source.h"

#include <algorithm>
#include <cmath>

#include "intake/kiss_reader.h"

namespace kestul::ui {

std::uint32_t LampBits(const ChannelValues& values) {
  return static_cast<std::uint32_t>(values[kSystemsOnChannel]) & ((1u << kLampCount) - 1);
}

MemoryHistorySource::MemoryHistorySource(std::vector<HistoryFrame> frames)
    : m_frames(std::move(frames)) {
  std::stable_sort(
      m_frames.begin(), m_frames.end(),
      [](const HistoryFrame& a, const HistoryFrame& b) { return a.timeMs < b.timeMs; });
  RebuildBlocksFrom(0);
}

void MemoryHistorySource::Append(const std::vector<HistoryFrame>& frames) {
  const std::size_t firstBlock = m_frames.size() / kBlock;
  m_frames.insert(m_frames.end(), frames.begin(), frames.end());
  RebuildBlocksFrom(firstBlock);
}

void MemoryHistorySource::RebuildBlocksFrom(std::size_t firstBlock) {
  constexpr std::uint32_t kAll = (1u << kLampCount) - 1;
  const std::size_t blocks = m_frames.size() / kBlock;  // whole blocks only
  m_blocks.resize(blocks * kChannelCount);
  m_lampBlocks.resize(blocks);
  for (std::size_t b = firstBlock; b < blocks; ++b) {
    for (std::size_t k = 0; k < kChannelCount; ++k) {
      Block& block = m_blocks[b * kChannelCount + k];
      block.min = block.max = m_frames[b * kBlock].values[k];
      block.sum = 0;
      for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
        const double v = m_frames[i].values[k];
        block.min = std::min(block.min, v);
        block.max = std::max(block.max, v);
        block.sum += v;
      }
    }
    LampColumn& lamps = m_lampBlocks[b];
    lamps = {};
    for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
      const std::uint32_t bits = LampBits(m_frames[i].values);
      lamps.ones |= bits;
      lamps.zeros |= ~bits & kAll;
    }
  }
}

std::size_t MemoryHistorySource::IndexAtOrAfter(std::int64_t timeMs) const {
  return static_cast<std::size_t>(
      std::lower_bound(m_frames.begin(), m_frames.end(), timeMs,
                       [](const HistoryFrame& f, std::int64_t t) { return f.timeMs < t; }) -
      m_frames.begin());
}

ColumnStats MemoryHistorySource::Summarise(int channel, std::size_t begin, std::size_t end) const {
  ColumnStats s;
  if (begin >= end) return s;
  const auto k = static_cast<std::size_t>(channel);
  const auto take = [&](double low, double high, double sum, std::int64_t count) {
    if (s.count == 0) {
      s.min = low;
      s.max = high;
    } else {
      s.min = std::min(s.min, low);
      s.max = std::max(s.max, high);
    }
    s.sum += sum;
    s.count += count;
  };
  std::size_t i = begin;
  const std::size_t wholeBlocks = m_blocks.size() / kChannelCount;
  while (i < end) {
    const std::size_t b = i / kBlock;
    if (i % kBlock == 0 && i + kBlock <= end && b < wholeBlocks) {
      const Block& block = m_blocks[b * kChannelCount + k];
      take(block.min, block.max, block.sum, static_cast<std::int64_t>(kBlock));
      i += kBlock;
    } else {
      const double v = m_frames[i].values[k];
      take(v, v, v, 1);
      ++i;
    }
  }
  s.firstMillis = m_frames[begin].timeMs;
  s.lastMillis = m_frames[end - 1].timeMs;
  return s;
}

LampColumn MemoryHistorySource::Lamps(std::size_t begin, std::size_t end) const {
  LampColumn lamps;
  constexpr std::uint32_t kAll = (1u << kLampCount) - 1;
  std::size_t i = begin;
  while (i < end) {
    const std::size_t b = i / kBlock;
    if (i % kBlock == 0 && i + kBlock <= end && b < m_lampBlocks.size()) {
      lamps.ones |= m_lampBlocks[b].ones;
      lamps.zeros |= m_lampBlocks[b].zeros;
      i += kBlock;
    } else {
      const std::uint32_t bits = LampBits(m_frames[i].values);
      lamps.ones |= bits;
      lamps.zeros |= ~bits & kAll;
      ++i;
    }
  }
  return lamps;
}

MissionExtent MemoryHistorySource::Extent() {
  MissionExtent extent;
  extent.frames = static_cast<std::int64_t>(m_frames.size());
  if (!m_frames.empty()) {
    extent.firstMs = m_frames.front().timeMs;
    extent.lastMs = m_frames.back().timeMs;
  }
  return extent;
}

void MemoryHistorySource::Columns(int channel, std::int64_t fromMs, std::int64_t toMs, int columns,
                                  std::vector<ColumnStats>& out) {
  out.assign(static_cast<std::size_t>(std::max(columns, 0)), ColumnStats{});
  std::size_t begin = IndexAtOrAfter(fromMs);
  for (int i = 0; i < columns; ++i) {
    const std::size_t end = IndexAtOrAfter(ColumnStart(i + 1, fromMs, toMs, columns));
    out[static_cast<std::size_t>(i)] = Summarise(channel, begin, end);
    begin = end;
  }
}

bool MemoryHistorySource::RawSamples(int channel, std::int64_t fromMs, std::int64_t toMs,
                                     std::size_t maxSamples, std::vector<Sample>& out) {
  out.clear();
  const std::size_t begin = IndexAtOrAfter(fromMs);
  const std::size_t end = IndexAtOrAfter(toMs);
  if (end > begin && end - begin > maxSamples) return false;
  for (std::size_t i = begin; i < end; ++i)
    out.push_back({m_frames[i].timeMs, m_frames[i].values[static_cast<std::size_t>(channel)]});
  return true;
}

std::optional<Sample> MemoryHistorySource::NearestFrame(int channel, std::int64_t timeMs) {
  if (m_frames.empty()) return std::nullopt;
  std::size_t i = IndexAtOrAfter(timeMs);
  if (i == m_frames.size() ||
      (i > 0 && timeMs - m_frames[i - 1].timeMs <= m_frames[i].timeMs - timeMs))
    --i;
  return Sample{m_frames[i].timeMs, m_frames[i].values[static_cast<std::size_t>(channel)]};
}

RangeStatistics MemoryHistorySource::Statistics(int channel, std::int64_t fromMs,
                                                std::int64_t toMs) {
  const ColumnStats s = Summarise(channel, IndexAtOrAfter(fromMs), IndexAtOrAfter(toMs));
  RangeStatistics stats;
  stats.frames = s.count;
  if (s.count == 0) return stats;
  stats.min = s.min;
  stats.max = s.max;
  stats.mean = s.sum / static_cast<double>(s.count);
  stats.firstMs = s.firstMillis;
  stats.lastMs = s.lastMillis;
  return stats;
}

void MemoryHistorySource::LampColumns(std::int64_t fromMs, std::int64_t toMs, int columns,
                                      std::vector<LampColumn>& out) {
  out.assign(static_cast<std::size_t>(std::max(columns, 0)), LampColumn{});
  std::size_t begin = IndexAtOrAfter(fromMs);
  for (int i = 0; i < columns; ++i) {
    const std::size_t end = IndexAtOrAfter(ColumnStart(i + 1, fromMs, toMs, columns));
    out[static_cast<std::size_t>(i)] = Lamps(begin, end);
    begin = end;
  }
}

std::optional<PassRange> MemoryHistorySource::PassAround(std::int64_t timeMs, std::int64_t gapMs) {
  const std::optional<Sample> nearest = NearestFrame(0, timeMs);
  if (!nearest) return std::nullopt;
  std::size_t first = IndexAtOrAfter(nearest->timeMs);
  std::size_t last = first;
  while (first > 0 && m_frames[first].timeMs - m_frames[first - 1].timeMs <= gapMs) --first;
  while (last + 1 < m_frames.size() && m_frames[last + 1].timeMs - m_frames[last].timeMs <= gapMs)
    ++last;
  return PassRange{m_frames[first].timeMs, m_frames[last].timeMs};
}

void MemoryHistorySource::ForEachFrame(std::int64_t fromMs, std::int64_t toMs,
                                       const FrameVisitor& visit) {
  const std::size_t end = IndexAtOrAfter(toMs);
  for (std::size_t i = IndexAtOrAfter(fromMs); i < end; ++i) {
    const std::int64_t t = m_frames[i].timeMs;
    const std::int64_t seconds = t / 1000 - (t % 1000 < 0 ? 1 : 0);
    if (!visit(t, UtcLabelFromSeconds(seconds), m_frames[i].values)) return;
  }
}

std::vector<HistoryFrame> SyntheticMission(std::int64_t startMs, int passes, int framesPerPass,
                                           std::int64_t frameStepMs, std::int64_t passStepMs,
                                           std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<HistoryFrame> frames;
  frames.reserve(static_cast<std::size_t>(passes) * static_cast<std::size_t>(framesPerPass));
  constexpr double kDayMs = 86400000.0;
  constexpr double kPi = 3.14159265358979323846;
  int mode = 3;
  int modeChange = 1;
  std::uint32_t lamps = 0x0155AAF;
  double uptime = 0;
  int boots = 1;
  for (int p = 0; p < passes; ++p) {
    const std::int64_t passStart = startMs + p * passStepMs;
    if (p % 9 == 4) {
      mode = mode == 3 ? 5 : 3;
      modeChange = mode == 5 ? 3 : 1;
    }
    if (p % 23 == 17) {
      ++boots;
      uptime = 0;
      mode = 0;
      modeChange = 0;
    }
    if (p % 5 == 2) lamps ^= 1u << (static_cast<unsigned>(p) % kLampCount);
    for (int f = 0; f < framesPerPass; ++f) {
      HistoryFrame frame;
      frame.timeMs = passStart + f * frameStepMs;
      const double days = static_cast<double>(frame.timeMs - startMs) / kDayMs;
      const double orbit = std::sin(2 * kPi * static_cast<double>(frame.timeMs) / 5.6e6);
      ChannelValues& v = frame.values;
      v[0] = 8.05 - 0.004 * days + 0.18 * orbit + 0.01 * noise(random);  // battery volt
      v[1] = 18 + 6 * orbit + 0.3 * noise(random);                       // OBC temp
      v[2] = -120 + 260 * std::max(0.0, orbit) + 8 * noise(random);      // battery curr
      v[3] = 52 + 4 * noise(random);
      v[4] = 31 + 3 * noise(random);
      v[5] = 12 + 9 * orbit + 0.5 * noise(random) + 0.02 * days;  // UHF temp
      v[6] = f == framesPerPass / 2 && p % 9 == 4 ? 8 : mode;
      v[7] = modeChange;
      uptime += static_cast<double>(frameStepMs) / 1000;
      v[8] = std::floor(uptime);
      v[9] = boots;
      v[13] = static_cast<double>(lamps ^ (f % 40 == 0 ? 0x10u : 0u));
      for (std::size_t k = 14; k < kChannelCount; ++k)
        v[k] = 100 * std::sin(static_cast<double>(k) + 2 * kPi * days / 3.0) + noise(random);
      frames.push_back(frame);
    }
    uptime += static_cast<double>(passStepMs - framesPerPass * frameStepMs) / 1000;
  }
  return frames;
}

}  // namespace kestul::ui
