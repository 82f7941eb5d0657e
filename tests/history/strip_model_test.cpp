// The strips the history window paints: their columns against brute force, spikes in the
// polylines, and lines broken across gaps longer than the gap setting.
#include "strip_model.h"

#include <gtest/gtest.h>

#include <string>

#include "history_test_util.h"

namespace kestul::ui {
namespace {

using testing::BruteColumn;

// Whether the polyline has a vertex at x with this value.
bool HasVertex(const std::vector<TraceVertex>& line, double x, double value) {
  for (const TraceVertex& vertex : line)
    if (vertex.x == x && vertex.value == value) return true;
  return false;
}

TEST(StripModel, EveryColumnDrawsItsMinAndMaxAtEveryZoom) {
  const std::vector<HistoryFrame> frames = testing::SpikyMission(21);
  MemoryHistorySource source(frames);
  const std::int64_t first = frames.front().timeMs;
  const std::int64_t last = frames.back().timeMs;
  const std::int64_t span = last - first;
  struct Zoom {
    std::int64_t fromMs, toMs;
    int columns;
    bool raw;  // fewer frames than columns: drawn at their own times
  };
  const std::vector<Zoom> zooms = {
      {first, last + 1, 1900, false},
      {first + span / 3, first + span / 3 + span / 8, 1000, false},
      {first + 60000, first + 180000, 1000, true},
      {first - 1000, first + 600000, 100, false},
  };
  for (const Zoom& zoom : zooms) {
    // Built beside another channel, as the window builds its strips.
    const std::vector<StripData> strips =
        BuildStrips(source, {7, 0}, zoom.fromMs, zoom.toMs, zoom.columns, 120000);
    ASSERT_EQ(strips.size(), 2u);
    const StripData& strip = strips[1];
    ASSERT_EQ(strip.channel, 0);
    ASSERT_EQ(strip.raw, zoom.raw) << zoom.columns;
    ASSERT_EQ(strips[0].raw, zoom.raw) << zoom.columns;
    ASSERT_EQ(strip.columnSummaries.size(), static_cast<std::size_t>(zoom.columns));
    std::vector<TraceVertex> painted;
    for (const auto& segment : strip.segments) {
      const std::vector<TraceVertex> line = TracePolyline(segment, false);
      painted.insert(painted.end(), line.begin(), line.end());
    }
    int drawn = 0;
    for (int i = 0; i < zoom.columns; ++i) {
      const ColumnStats want =
          BruteColumn(frames, 0, ColumnStart(i, zoom.fromMs, zoom.toMs, zoom.columns),
                      ColumnStart(i + 1, zoom.fromMs, zoom.toMs, zoom.columns));
      const ColumnStats& got = strip.columnSummaries[static_cast<std::size_t>(i)];
      SCOPED_TRACE("columns " + std::to_string(zoom.columns) + " column " + std::to_string(i));
      ASSERT_EQ(got.count, want.count);
      if (want.count == 0) continue;
      EXPECT_EQ(got.min, want.min);
      EXPECT_EQ(got.max, want.max);
      if (!strip.raw) {
        // The painter's line goes through both ends of the column's stroke.
        EXPECT_TRUE(HasVertex(painted, i + 0.5, want.min));
        EXPECT_TRUE(HasVertex(painted, i + 0.5, want.max));
      }
      ++drawn;
    }
    EXPECT_GT(drawn, 0);
    if (strip.raw) {
      // Each frame is a vertex at its own time.
      for (const HistoryFrame& frame : frames) {
        if (frame.timeMs < zoom.fromMs || frame.timeMs >= zoom.toMs) continue;
        const double x = static_cast<double>(frame.timeMs - zoom.fromMs) * zoom.columns /
                         static_cast<double>(zoom.toMs - zoom.fromMs);
        bool found = false;
        for (const TraceVertex& vertex : painted)
          found = found || (std::abs(vertex.x - x) < 1e-6 && vertex.value == frame.values[0]);
        EXPECT_TRUE(found) << frame.timeMs;
      }
    }
  }
}

// Frames 10 s apart, with one pause of `pauseS` seconds between two of them.
std::vector<HistoryFrame> FramesWithPause(std::int64_t pauseS, int before, int after) {
  std::vector<HistoryFrame> frames;
  std::int64_t t = 1767225600000;
  for (int i = 0; i < before + after; ++i) {
    HistoryFrame frame;
    frame.timeMs = t;
    frame.values[0] = i;
    frames.push_back(frame);
    t += i == before - 1 ? pauseS * 1000 : 10000;
  }
  return frames;
}

TEST(StripModel, AGapLongerThanTheGapSettingBreaksTheLine) {
  struct Case {
    std::int64_t pauseS;
    std::int64_t gapS;
    int columns;  // 2000: raw frames; 40: several frames per column
    std::size_t segments;
  };
  const std::vector<Case> cases = {
      {121, 120, 2000, 2},  {120, 120, 2000, 1}, {119, 120, 2000, 1}, {121, 300, 2000, 1},
      {3600, 120, 2000, 2}, {3600, 120, 40, 2},  {3600, 4000, 40, 1}, {100, 120, 40, 1},
  };
  for (const Case& c : cases) {
    const std::vector<HistoryFrame> frames = FramesWithPause(c.pauseS, 60, 60);
    MemoryHistorySource source(frames);
    const StripData strip = BuildStrip(source, 0, frames.front().timeMs, frames.back().timeMs + 1,
                                       c.columns, c.gapS * 1000);
    SCOPED_TRACE("pause " + std::to_string(c.pauseS) + " s, gap " + std::to_string(c.gapS) +
                 " s, columns " + std::to_string(c.columns));
    EXPECT_EQ(strip.raw, c.columns > 120);
    ASSERT_EQ(strip.segments.size(), c.segments);
    if (c.segments == 2) {
      // The break falls between frame 59 and frame 60 (values 59 and 60).
      EXPECT_EQ(strip.segments[0].back().high, 59);
      EXPECT_EQ(strip.segments[1].front().low, 60);
    }
  }
}

TEST(StripModel, PolylineTouchesEveryStrokeAndStepsHoldTheirValue) {
  const std::vector<TracePoint> columns = {{0.5, 1, 5}, {1.5, 6, 9}, {2.5, 0, 2}};
  const std::vector<TraceVertex> line = TracePolyline(columns, false);
  // Up through the first stroke towards the higher next one, then down towards the lower.
  const std::vector<std::pair<double, double>> want = {{0.5, 1}, {0.5, 5}, {1.5, 9},
                                                       {1.5, 6}, {2.5, 2}, {2.5, 0}};
  ASSERT_EQ(line.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(line[i].x, want[i].first) << i;
    EXPECT_EQ(line[i].value, want[i].second) << i;
  }
  const std::vector<TraceVertex> steps = TracePolyline({{1, 3, 3}, {4, 5, 5}}, true);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1].x, 4);
  EXPECT_EQ(steps[1].value, 3);  // held until the next frame
  EXPECT_EQ(steps[2].value, 5);
}

TEST(StripModel, EmptyRangeHasNoData) {
  MemoryHistorySource source(FramesWithPause(10, 5, 5));
  const StripData strip = BuildStrip(source, 0, 0, 1000000, 500, 120000);
  EXPECT_FALSE(strip.hasData);
  EXPECT_TRUE(strip.segments.empty());
}

}  // namespace
}  // namespace kestul::ui
