// The columns and polylines of one channel strip of the history window.
#include "strip_model.h"

#include <algorithm>

namespace kestul::ui {
namespace {

// Columns from the raw frames of the range, cut as the source cuts them.
void BinSamples(const std::vector<Sample>& samples, StripData& strip) {
  strip.columnSummaries.assign(static_cast<std::size_t>(strip.columns), ColumnSummary{});
  int column = 0;
  std::int64_t columnEnd = ColumnEdge(strip.fromMs, strip.toMs, strip.columns, 1);
  for (const Sample& sample : samples) {
    while (sample.timeMs >= columnEnd && column + 1 < strip.columns) {
      ++column;
      columnEnd = ColumnEdge(strip.fromMs, strip.toMs, strip.columns, column + 1);
    }
    ColumnSummary& summary = strip.columnSummaries[static_cast<std::size_t>(column)];
    if (summary.count == 0) {
      summary.min = summary.max = sample.value;
      summary.firstMs = sample.timeMs;
    } else {
      summary.min = std::min(summary.min, sample.value);
      summary.max = std::max(summary.max, sample.value);
    }
    ++summary.count;
    summary.sum += sample.value;
    summary.lastMs = sample.timeMs;
  }
}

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

}  // namespace

StripData BuildStrip(HistorySource& source, int channel, std::int64_t fromMs, std::int64_t toMs,
                     int columns, std::int64_t gapMs) {
  StripData strip;
  strip.channel = channel;
  strip.fromMs = fromMs;
  strip.toMs = toMs;
  strip.columns = std::max(columns, 1);
  if (toMs <= fromMs) return strip;
  const double columnsPerMs =
      static_cast<double>(strip.columns) / static_cast<double>(toMs - fromMs);

  std::vector<Sample> samples;
  if (source.RawSamples(channel, fromMs, toMs, static_cast<std::size_t>(strip.columns), samples)) {
    strip.raw = true;
    BinSamples(samples, strip);
    const Sample* previous = nullptr;
    for (const Sample& sample : samples) {
      if (previous == nullptr || sample.timeMs - previous->timeMs > gapMs)
        strip.segments.emplace_back();
      const double x = static_cast<double>(sample.timeMs - fromMs) * columnsPerMs;
      strip.segments.back().push_back({x, sample.value, sample.value});
      NoteRange(strip, sample.value, sample.value);
      previous = &sample;
    }
    return strip;
  }

  source.Columns(channel, fromMs, toMs, strip.columns, strip.columnSummaries);
  strip.columnSummaries.resize(static_cast<std::size_t>(strip.columns));
  const ColumnSummary* previous = nullptr;
  for (int i = 0; i < strip.columns; ++i) {
    const ColumnSummary& column = strip.columnSummaries[static_cast<std::size_t>(i)];
    if (column.count == 0) continue;
    if (previous == nullptr || column.firstMs - previous->lastMs > gapMs)
      strip.segments.emplace_back();
    strip.segments.back().push_back({i + 0.5, column.min, column.max});
    NoteRange(strip, column.min, column.max);
    previous = &column;
  }
  return strip;
}

std::vector<TraceVertex> TracePolyline(const std::vector<TracePoint>& segment, bool steps) {
  std::vector<TraceVertex> line;
  line.reserve(segment.size() * 2 + 1);
  for (std::size_t k = 0; k < segment.size(); ++k) {
    const TracePoint& point = segment[k];
    if (steps && !line.empty()) line.push_back({point.x, line.back().value});
    if (point.low == point.high) {
      line.push_back({point.x, point.low});
      continue;
    }
    // Leave the stroke at the end nearer the next point's middle.
    bool upwards = true;
    if (k + 1 < segment.size()) {
      const TracePoint& next = segment[k + 1];
      upwards = next.low + next.high >= point.low + point.high;
    } else if (!line.empty()) {
      upwards = line.back().value <= point.low;
    }
    line.push_back({point.x, upwards ? point.low : point.high});
    line.push_back({point.x, upwards ? point.high : point.low});
  }
  return line;
}

}  // namespace kestul::ui
