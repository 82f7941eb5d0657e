// The columns and polylines of one channel strip of the history window.
#include "strip_model.h"

#include <algorithm>
#include <utility>

namespace kestul::ui {
namespace {

// Columns from the raw frames of the range, cut as the source cuts them.
void BinSamples(const std::vector<Sample>& samples, StripData& strip) {
  // Summaries are rebuilt from zero, one per column. The samples must come oldest first: the
  // column index only moves forward, so an earlier sample after a later one is counted in the
  // later one's column.
  strip.columnSummaries.assign(static_cast<std::size_t>(strip.columns), ColumnStats{});
  int column = 0;
  std::int64_t columnEnd = ColumnStart(1, strip.fromMs, strip.toMs, strip.columns);
  for (const Sample& sample : samples) {
    // The last column takes every sample from its start on, so a time at or past toMs still counts
    // there. A time before fromMs stays in column 0.
    while (sample.timeMs >= columnEnd && column + 1 < strip.columns) {
      ++column;
      columnEnd = ColumnStart(column + 1, strip.fromMs, strip.toMs, strip.columns);
    }
    ColumnStats& summary = strip.columnSummaries[static_cast<std::size_t>(column)];
    // The first sample of a column sets min, max and firstMillis. lastMillis is overwritten each
    // time, so it ends at the column's newest frame, which the gap test in FillFromColumns uses.
    if (summary.count == 0) {
      summary.min = summary.max = sample.value;
      summary.firstMillis = sample.timeMs;
    } else {
      summary.min = std::min(summary.min, sample.value);
      summary.max = std::max(summary.max, sample.value);
    }
    ++summary.count;
    summary.sum += sample.value;
    summary.lastMillis = sample.timeMs;
  }
}

// The first call sets min and max outright instead of comparing, so the zero defaults cannot drag
// the range. Values 5..8 would otherwise give 0..8.
void NoteRange(StripData& strip, double low, double high) {
  if (!strip.hasData) {
    strip.min = low;
    strip.max = high;
    strip.hasData = true;
  } else {
    strip.min = std::min(strip.min, low);
    strip.max = std::max(strip.max, high);
  }
}

// A strip of the range with no frames yet: its channel, range and columns.
StripData EmptyStrip(int channel, std::int64_t fromMs, std::int64_t toMs, int columns) {
  StripData strip;
  strip.channel = channel;
  strip.fromMs = fromMs;
  strip.toMs = toMs;
  // Fewer than one column becomes one, so column 0 always exists and the division in
  // FillFromSamples has a non-zero column count.
  strip.columns = std::max(columns, 1);
  return strip;
}

// The strip's points at the frames' own times.
void FillFromSamples(const std::vector<Sample>& samples, std::int64_t gapMs, StripData& strip) {
  // x is in column units. For example, 600 columns over 60000 ms give 0.01 per ms, so a frame
  // 30000 ms after fromMs lands at x = 300. BuildStrips returns before this when toMs <= fromMs,
  // so the divisor is positive.
  const double columnsPerMs =
      static_cast<double>(strip.columns) / static_cast<double>(strip.toMs - strip.fromMs);
  strip.raw = true;
  // Raw strips are binned too, so columnSummaries holds one summary per column whichever way the
  // strip was built.
  BinSamples(samples, strip);
  const Sample* previous = nullptr;
  for (const Sample& sample : samples) {
    // Only a gap strictly longer than gapMs breaks the line. With gapMs 10000, frames 12 s apart
    // start a new segment, and frames exactly 10 s apart do not.
    if (previous == nullptr || sample.timeMs - previous->timeMs > gapMs)
      strip.segments.emplace_back();
    const double x = static_cast<double>(sample.timeMs - strip.fromMs) * columnsPerMs;
    strip.segments.back().push_back({x, sample.value, sample.value});
    NoteRange(strip, sample.value, sample.value);
    previous = &sample;
  }
}

// The strip's points at the middles of its columns, from strip.columnSummaries.
void FillFromColumns(std::int64_t gapMs, StripData& strip) {
  // The summaries are padded or cut to exactly one per column. Padded columns have count 0 and are
  // skipped.
  strip.columnSummaries.resize(static_cast<std::size_t>(strip.columns));
  const ColumnStats* previous = nullptr;
  for (int i = 0; i < strip.columns; ++i) {
    const ColumnStats& column = strip.columnSummaries[static_cast<std::size_t>(i)];
    if (column.count == 0) continue;
    // The gap runs from the previous non-empty column's newest frame to this column's oldest, so
    // empty columns in between break the line only if the time between real frames exceeds gapMs.
    if (previous == nullptr || column.firstMillis - previous->lastMillis > gapMs)
      strip.segments.emplace_back();
    strip.segments.back().push_back({i + 0.5, column.min, column.max});
    NoteRange(strip, column.min, column.max);
    previous = &column;
  }
}

}  // namespace

StripData BuildStrip(HistorySource& source, int channel, std::int64_t fromMs, std::int64_t toMs,
                     int columns, std::int64_t gapMs) {
  // The one-channel list makes front() always valid, even when BuildStrips returns early.
  return std::move(BuildStrips(source, {channel}, fromMs, toMs, columns, gapMs).front());
}

std::vector<StripData> BuildStrips(HistorySource& source, const std::vector<int>& channels,
                                   std::int64_t fromMs, std::int64_t toMs, int columns,
                                   std::int64_t gapMs, ViewDetail detail) {
  std::vector<StripData> strips;
  strips.reserve(channels.size());
  for (const int channel : channels) strips.push_back(EmptyStrip(channel, fromMs, toMs, columns));
  // On an empty range or no channels, each strip comes back with hasData false and no segments.
  if (toMs <= fromMs || channels.empty()) return strips;
  const int width = strips.front().columns;
  std::vector<std::vector<ColumnStats>> summaries;
  source.ColumnsOfChannels(channels, fromMs, toMs, width, detail, summaries);
  summaries.resize(channels.size());
  std::int64_t frames = 0;
  // Frames are counted from the first channel's columns alone, since every frame holds every
  // channel.
  for (const ColumnStats& column : summaries.front()) frames += column.count;
  // Few frames in view: each at its own time (the frames are read only now, when they are
  // known to be few).
  std::vector<Sample> samples;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    StripData& strip = strips[k];
    if (frames <= width &&
        source.RawSamples(channels[k], fromMs, toMs, static_cast<std::size_t>(width), samples)) {
      FillFromSamples(samples, gapMs, strip);
    } else {
      // A strip is marked inexact only when summarised in quick-look detail; raw strips keep the
      // default true.
      strip.exact = detail == ViewDetail::kExact;
      strip.columnSummaries = std::move(summaries[k]);
      FillFromColumns(gapMs, strip);
    }
  }
  return strips;
}

void LampColumnsFromSummaries(const std::vector<ColumnStats>& systemsOn,
                              std::vector<LampColumn>& out) {
  // kAllLamps is the low kLampCount bits; with 3 lamps it would be 0b111.
  constexpr std::uint32_t kAllLamps = (1u << kLampCount) - 1;
  const auto bitsOf = [](double value) { return static_cast<std::uint32_t>(value) & kAllLamps; };
  out.assign(systemsOn.size(), LampColumn{});
  for (std::size_t i = 0; i < systemsOn.size(); ++i) {
    if (systemsOn[i].count == 0) continue;
    const std::uint32_t low = bitsOf(systemsOn[i].min), high = bitsOf(systemsOn[i].max);
    // For example, min 5 (101) and max 6 (110) give mixed 011, ones 111 and zeros 011. Bit 2 is
    // lit in both, so it counts as lit only, while bits 0 and 1 count as both lit and dark.
    const std::uint32_t mixed = low ^ high;
    out[i].ones = (low & high) | mixed;
    out[i].zeros = (~low & ~high & kAllLamps) | mixed;
  }
}

std::vector<TraceVertex> TracePolyline(const std::vector<TracePoint>& segment, bool steps) {
  std::vector<TraceVertex> line;
  line.reserve(segment.size() * 2 + 1);
  for (std::size_t k = 0; k < segment.size(); ++k) {
    const TracePoint& point = segment[k];
    // With steps, a horizontal vertex at the new x carries the previous value across, drawing a
    // stair.
    if (steps && !line.empty()) line.push_back({point.x, line.back().value});
    if (point.low == point.high) {
      line.push_back({point.x, point.low});
      continue;
    }
    // Leave the stroke at the end nearer the next point's middle.
    bool upwards = true;
    if (k + 1 < segment.size()) {
      const TracePoint& next = segment[k + 1];
      // The sums of low and high are compared instead of middles, which avoids halving. For
      // example, with low 2 and high 8 and a next point of 9..11, 20 >= 10 gives (x,2) then (x,8),
      // ending on the side nearer the next point.
      upwards = next.low + next.high >= point.low + point.high;
    } else if (!line.empty()) {
      // The last point is entered from the side nearer the previous vertex. A lone point with no
      // previous vertex keeps upwards true.
      upwards = line.back().value <= point.low;
    }
    line.push_back({point.x, upwards ? point.low : point.high});
    line.push_back({point.x, upwards ? point.high : point.low});
  }
  return line;
}

}  // namespace kestul::ui
