// What every HistorySource answers, held against brute-force passes over the raw frames. The
// suite takes a factory, so that a source over the mission archive runs the same cases.
#include <gtest/gtest.h>

#include <string>

#include "history_test_util.h"

namespace kestul::ui {
namespace {

using testing::BruteColumn;
using testing::SourceFactory;

// The parameter is a factory, so each instantiation runs every case below against one kind of
// source. The frames go by reference, so an archive source can replace their values with the
// decoded ones before the brute-force answers read them.
class HistorySourceContract : public ::testing::TestWithParam<SourceFactory> {
 protected:
  std::unique_ptr<HistorySource> Make(std::vector<HistoryFrame>& frames) {
    return GetParam()(frames);
  }
  std::unique_ptr<HistorySource> MakeEmpty() {
    std::vector<HistoryFrame> none;
    return GetParam()(none);
  }
};

// Every column must match a brute-force pass over its frames. A single-frame spike then keeps its
// min or max in whichever column holds it, however many frames share that column.
TEST_P(HistorySourceContract, ColumnsEqualBruteForceAtEveryZoomSoSpikesSurvive) {
  std::vector<HistoryFrame> frames = testing::SpikyMission(7);
  const auto source = Make(frames);
  const std::int64_t first = frames.front().timeMs;
  const std::int64_t last = frames.back().timeMs;
  struct Zoom {
    std::int64_t fromMs, toMs;
    int columns;
  };
  // Whole mission (many frames per column), an odd column count, 1 % of it, one pass, a few
  // minutes (fewer frames than columns), and a range reaching past both ends.
  const std::vector<Zoom> zooms = {
      {first, last + 1, 1920},
      {first, last + 1, 97},
      {first + (last - first) / 2, first + (last - first) / 2 + (last - first) / 100, 800},
      {first + 97 * 60000 * 10, first + 97 * 60000 * 10 + 240000, 1200},
      {first + 30000, first + 150000, 400},
      {first - 3600000, last + 3600000, 333},
  };
  // The channels together (as the window asks for its strips) and one alone.
  const std::vector<int> channels = {0, 5, kObcModeChannel, 30};
  for (const Zoom& zoom : zooms) {
    std::vector<std::vector<ColumnStats>> together;
    // The result is indexed like `channels`, so together[1] is channel 5. It is checked against
    // the single-channel Columns call.
    source->ColumnsOfChannels(channels, zoom.fromMs, zoom.toMs, zoom.columns, ViewDetail::kExact,
                              together);
    ASSERT_EQ(together.size(), channels.size());
    std::vector<ColumnStats> alone;
    source->Columns(5, zoom.fromMs, zoom.toMs, zoom.columns, alone);
    ASSERT_EQ(alone.size(), together[1].size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(alone[i].count, together[1][i].count);
      EXPECT_EQ(alone[i].min, together[1][i].min);
      EXPECT_EQ(alone[i].max, together[1][i].max);
    }
    for (std::size_t k = 0; k < channels.size(); ++k) {
      const int channel = channels[k];
      const std::vector<ColumnStats>& columns = together[k];
      ASSERT_EQ(columns.size(), static_cast<std::size_t>(zoom.columns));
      for (int i = 0; i < zoom.columns; ++i) {
        // The expected column bounds come from ColumnStart. A source must therefore split the
        // range at the same times as the time-columns code, or a frame on a boundary lands in the
        // wrong column.
        const ColumnStats want =
            BruteColumn(frames, channel, ColumnStart(i, zoom.fromMs, zoom.toMs, zoom.columns),
                        ColumnStart(i + 1, zoom.fromMs, zoom.toMs, zoom.columns));
        const ColumnStats& got = columns[static_cast<std::size_t>(i)];
        SCOPED_TRACE("channel " + std::to_string(channel) + " columns " +
                     std::to_string(zoom.columns) + " column " + std::to_string(i));
        ASSERT_EQ(got.count, want.count);
        // An empty column's min, max and times carry nothing, so only its count is checked.
        if (want.count == 0) continue;
        EXPECT_EQ(got.min, want.min);
        EXPECT_EQ(got.max, want.max);
        // The sums get a relative tolerance: for a want.sum of 1000, the allowed error is 1e-6 ×
        // 1001, about 0.001.
        EXPECT_NEAR(got.sum, want.sum, 1e-6 * (1 + std::abs(want.sum)));
        EXPECT_EQ(got.firstMillis, want.firstMillis);
        EXPECT_EQ(got.lastMillis, want.lastMillis);
      }
    }
  }
}

// RawSamples gives the frames only when no more than the limit lie in the range. Frames 10..59 are
// 50 frames, so a limit of 50 succeeds. A limit of 49 fails and leaves `samples` empty. An empty
// range fits a limit of 0.
TEST_P(HistorySourceContract, RawSamplesOnlyWhenFewEnough) {
  std::vector<HistoryFrame> frames = testing::SpikyMission(3, 4);
  const auto source = Make(frames);
  const std::int64_t from = frames[10].timeMs;
  const std::int64_t to = frames[60].timeMs;  // frames 10..59
  std::vector<Sample> samples;
  ASSERT_TRUE(source->RawSamples(2, from, to, 50, samples));
  ASSERT_EQ(samples.size(), 50u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].timeMs, frames[10 + i].timeMs);
    EXPECT_EQ(samples[i].value, frames[10 + i].values[2]);
  }
  EXPECT_FALSE(source->RawSamples(2, from, to, 49, samples));
  EXPECT_TRUE(samples.empty());
  EXPECT_TRUE(source->RawSamples(2, to, to, 0, samples));
  EXPECT_TRUE(samples.empty());
}

// 15000 lies 5000 from both 10000 and 20000, so the older frame wins; 15001 is nearer 20000.
// Likewise 30000 ties between 20000 and 40000 and gives 20000. Times before the first frame or
// after the last give the end frame.
TEST_P(HistorySourceContract, NearestFrameTakesTheOlderOnATie) {
  std::vector<HistoryFrame> frames(3);
  frames[0].timeMs = 10000;
  frames[1].timeMs = 20000;
  frames[2].timeMs = 40000;
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i].values[4] = static_cast<double>(i);
  const auto source = Make(frames);
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {0, 10000},     {10000, 10000}, {15000, 10000}, {15001, 20000},
      {30000, 20000}, {30001, 40000}, {99999, 40000}};
  for (const auto& [at, want] : cases) {
    const std::optional<Sample> got = source->NearestFrame(4, at);
    ASSERT_TRUE(got) << at;
    EXPECT_EQ(got->timeMs, want) << at;
  }
  EXPECT_EQ(source->NearestFrame(4, 39000)->value, frames[2].values[4]);
  EXPECT_FALSE(MakeEmpty()->NearestFrame(4, 0));
}

// Each pass is 240 frames 1 s apart, so the first pass ends at first + 239000 and the next begins
// 97 minutes after the first. The range first + 250000 .. first + 260000 therefore holds no
// frames, and only its frame count is checked.
TEST_P(HistorySourceContract, StatisticsOfARange) {
  std::vector<HistoryFrame> frames = testing::SpikyMission(11, 20);
  const auto source = Make(frames);
  const std::int64_t first = frames.front().timeMs;
  const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {
      {first, frames.back().timeMs + 1},
      {first + 5000, first + 200000},
      {first + 250000, first + 260000},  // between passes: nothing
  };
  for (const auto& [from, to] : ranges) {
    const ColumnStats want = BruteColumn(frames, 0, from, to);
    const RangeStatistics got = source->Statistics(0, from, to);
    ASSERT_EQ(got.frames, want.count);
    if (want.count == 0) continue;
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_NEAR(got.mean, want.sum / static_cast<double>(want.count), 1e-9);
    EXPECT_EQ(got.firstMs, want.firstMillis);
    EXPECT_EQ(got.lastMs, want.lastMillis);
  }
}

// Lamps from a small mission, and from one of 24 000 frames (more than a source may read frame
// by frame for a view) whose lamps take turns within every segment: lit 1, 2, 4 and all dark,
// so that neither a column's least nor its greatest value of channel 13 tells its lamps.
TEST_P(HistorySourceContract, LampColumnsTellOnOffAndMixed) {
  // 100 passes of 240 frames make the 24 000 frames. Frame i lights bit i % 4 for remainders 0 to
  // 2 and none for remainder 3. Frames with i % 1000 == 7 also set bit 20: frame 7 gets 1 << 20
  // alone, since 7 % 4 is 3.
  std::vector<HistoryFrame> turns = SyntheticMission(1767225600000, 100, 240, 1000, 97 * 60000, 3);
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const std::uint32_t bits = i % 4 == 3 ? 0u : 1u << (i % 4);
    turns[i].values[kSystemsOnChannel] = static_cast<double>(bits | (i % 1000 == 7 ? 1u << 20 : 0));
  }
  // Each mission is copied into `frames`, so the archive factory can rewrite its values without
  // changing `turns`.
  for (std::vector<HistoryFrame> frames : {testing::SpikyMission(5, 30), turns}) {
    const auto source = Make(frames);
    const std::int64_t from = frames.front().timeMs;
    const std::int64_t to = frames.back().timeMs + 1;
    for (const int columns : {1500, 64, 1}) {
      std::vector<LampColumn> lamps;
      source->LampColumns(from, to, columns, lamps);
      ASSERT_EQ(lamps.size(), static_cast<std::size_t>(columns));
      std::vector<LampColumn> want(static_cast<std::size_t>(columns));
      // A lamp is in `ones` when it is lit in any frame of the column, and in `zeros` when it is
      // dark in any. When both hold, it is mixed. The mask keeps `zeros` to the kLampCount lamp
      // bits.
      for (const HistoryFrame& frame : frames) {
        LampColumn& column =
            want[static_cast<std::size_t>(ColumnOf(frame.timeMs, from, to, columns))];
        const std::uint32_t bits = LampBits(frame.values);
        column.ones |= bits;
        column.zeros |= ~bits & ((1u << kLampCount) - 1);
      }
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lamps[i].ones, want[i].ones) << frames.size() << " frames, column " << i;
        EXPECT_EQ(lamps[i].zeros, want[i].zeros) << frames.size() << " frames, column " << i;
      }
    }
  }
}

// Pass 0's last frame is at p0 + 9000 and p1 is at p0 + 140000, a gap of 131 s; the gap from pass
// 1 to pass 2 is 101 s. A gap argument of 120 s splits at 131 s but joins across 101 s. A gap of
// 140 s joins all three passes.
TEST_P(HistorySourceContract, PassAroundStopsAtGapsLongerThanTheGap) {
  // Three passes of 10 frames 1 s apart: 131 s without frames after the first, 101 s after the
  // second.
  std::vector<HistoryFrame> frames;
  std::int64_t t = 1700000000000;
  for (int pass = 0; pass < 3; ++pass) {
    for (int f = 0; f < 10; ++f) {
      frames.push_back({t, {}});
      t += 1000;
    }
    t += pass == 0 ? 130000 : 100000;
  }
  const auto source = Make(frames);
  const std::int64_t p0 = frames[0].timeMs, p1 = frames[10].timeMs, p2 = frames[20].timeMs;
  struct Case {
    std::int64_t at, gap, first, last;
  };
  const std::vector<Case> cases = {
      {p0 + 3000, 120000, p0, p0 + 9000},
      {p1 + 500, 120000, p1, p2 + 9000},  // 101 s apart: one pass
      {p2 + 9000, 99000, p2, p2 + 9000},  // 101 s > 99 s: split
      {p0, 140000, p0, p2 + 9000},
      {p0 + 60000, 120000, p0, p0 + 9000},  // nearest frame is the pass's last
  };
  for (const Case& c : cases) {
    const std::optional<PassRange> pass = source->PassAround(c.at, c.gap);
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->firstMs, c.first) << c.at;
    EXPECT_EQ(pass->lastMs, c.last) << c.at;
  }
  EXPECT_FALSE(MakeEmpty()->PassAround(0, 120000));
}

TEST_P(HistorySourceContract, ForEachFrameGivesLabelsOldestFirstAndStops) {
  std::vector<HistoryFrame> frames = testing::SpikyMission(9, 2);
  const auto source = Make(frames);
  std::vector<std::string> labels;
  std::vector<double> values;
  // The range [frames[5], frames[8]) holds frames 5, 6 and 7, so three labels come back and
  // values[2] is frame 7's.
  source->ForEachFrame(frames[5].timeMs, frames[8].timeMs,
                       [&](std::int64_t, std::string_view label, const ChannelValues& v) {
                         labels.emplace_back(label);
                         values.push_back(v[0]);
                         return true;
                       });
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0], "2026-01-01 00:00:05");
  EXPECT_EQ(values[2], frames[7].values[0]);
  int visited = 0;
  // The callback returns true for visits 1 to 3 and false on the fourth. Exactly 4 visits show
  // that returning false stops the walk at once.
  source->ForEachFrame(
      frames.front().timeMs, frames.back().timeMs + 1,
      [&](std::int64_t, std::string_view, const ChannelValues&) { return ++visited < 4; });
  EXPECT_EQ(visited, 4);
  const MissionExtent extent = source->Extent();
  EXPECT_EQ(extent.frames, static_cast<std::int64_t>(frames.size()));
  EXPECT_EQ(extent.firstMs, frames.front().timeMs);
  EXPECT_EQ(extent.lastMs, frames.back().timeMs);
  EXPECT_EQ(MakeEmpty()->Extent().frames, 0);
}

// The two instantiations run every case once over the in-memory source and once over a temporary
// SQLite archive.
INSTANTIATE_TEST_SUITE_P(Memory, HistorySourceContract,
                         ::testing::Values(SourceFactory(&testing::MakeMemorySource)));
INSTANTIATE_TEST_SUITE_P(Archive, HistorySourceContract,
                         ::testing::Values(SourceFactory(&testing::MakeArchiveSource)));

}  // namespace
}  // namespace kestul::ui
