// What one channel strip of the history window draws, built without any widget: the pixel
// columns of the visible range (min, max, count per column, from raw frames when fewer frames
// than columns are visible, else from the source's column summaries), and the polylines that
// join them, broken wherever no frame came for longer than the gap.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "history_source.h"

namespace kestul::ui {

// One point of a strip's trace: x in columns from the left edge of the plot (column i spans
// [i, i + 1)), and the lowest and highest value drawn there (equal for a raw frame).
struct TracePoint {
  double x = 0;
  double low = 0;
  double high = 0;
};

// A vertex of the line the painter draws, in columns and value units.
struct TraceVertex {
  double x = 0;
  double value = 0;
};

struct StripData {
  int channel = 0;
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  int columns = 0;
  bool raw = false;   // built from the raw frames of the range (points at their own times)
  bool exact = true;  // false: a quick look (ViewDetail::kQuickLook) while the view moves
  // One summary per column, whichever way the strip was built.
  std::vector<ColumnStats> columnSummaries;
  // Runs of points with no gap longer than the gap between neighbours.
  std::vector<std::vector<TracePoint>> segments;
  bool hasData = false;
  double min = 0;  // over the whole visible range
  double max = 0;
};

// Builds channel `channel`'s strip over [fromMs, toMs) at `columns` pixel columns. A gap of
// more than `gapMs` between two neighbouring frames (or columns' nearest frames) breaks the
// line.
StripData BuildStrip(HistorySource& source, int channel, std::int64_t fromMs, std::int64_t toMs,
                     int columns, std::int64_t gapMs);

// The strips of several channels, out[k] for channels[k], with one column query for all of
// them (every frame holds every channel, so they are raw or summarised alike).
std::vector<StripData> BuildStrips(HistorySource& source, const std::vector<int>& channels,
                                   std::int64_t fromMs, std::int64_t toMs, int columns,
                                   std::int64_t gapMs, ViewDetail detail = ViewDetail::kExact);

// The lamps of columns of channel 13 (its bits as a number): a lamp whose bit differs between
// a column's least and greatest value was both lit and dark there; otherwise it is as both
// say (exact where the bits did not change within the column).
void LampColumnsFromSummaries(const std::vector<ColumnStats>& systemsOn,
                              std::vector<LampColumn>& out);

// The polyline of one segment: each column's full min..max as a vertical stroke, entered from
// the side nearer the previous point and left towards the next, so that every drawn column
// touches its min and its max. With `steps`, raw frames hold their value until the next frame
// (for mode channels).
std::vector<TraceVertex> TracePolyline(const std::vector<TracePoint>& segment, bool steps);

// The limit lines of a channel: yellow and red, low and high, each optional.
struct LimitLines {
  std::optional<double> yellowLow;
  std::optional<double> yellowHigh;
  std::optional<double> redLow;
  std::optional<double> redHigh;
};

}  // namespace kestul::ui
