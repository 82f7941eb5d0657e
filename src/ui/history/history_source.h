// Where the mission history window reads its data: the whole mission's frames by UTC time, as
// summaries per pixel column, raw samples, statistics and lamp bits. Plain C++ (no Qt), so that
// an adapter over the mission archive or an in-memory list of frames can answer it alike.
//
// Times are milliseconds since 1970-01-01 00:00:00 UTC. A range [fromMs, toMs) holds the frames
// with fromMs <= time < toMs. Channels are 0..46 as in the channel catalogue; lamp j is bit j of
// channel 13.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/channel_catalogue.h"
#include "decode/record_table.h"
#include "frame/time_columns.h"

namespace kestul::ui {

struct MissionExtent {
  std::int64_t frames = 0;   // 0: the mission has no frame yet (then the times mean nothing)
  std::int64_t firstMs = 0;  // time of the oldest frame
  std::int64_t lastMs = 0;   // time of the newest frame
};

struct Sample {
  std::int64_t timeMs = 0;
  double value = 0;
};

struct RangeStatistics {
  std::int64_t frames = 0;  // 0: no frame in the range (the other fields mean nothing)
  double min = 0;
  double max = 0;
  double mean = 0;
  std::int64_t firstMs = 0;
  std::int64_t lastMs = 0;
};

// The 26 lamps over one pixel column: bit j of `ones` is set when some frame of the column had
// lamp j lit, bit j of `zeros` when some frame had it dark. Both set: mixed; neither: no frame.
struct LampColumn {
  std::uint32_t ones = 0;
  std::uint32_t zeros = 0;
};

// The first and last frame time of a pass (both inclusive).
struct PassRange {
  std::int64_t firstMs = 0;
  std::int64_t lastMs = 0;
};

// How exact the columns of a view must be: exact, or a quick look while the view moves.
enum class ViewDetail { kExact, kQuickLook };

// One frame handed to ForEachFrame's visitor: its time, its label ("YYYY-MM-DD HH:MM:SS") and
// its 47 values. Return false to stop.
using FrameVisitor =
    std::function<bool(std::int64_t timeMs, std::string_view label, const ChannelValues& values)>;

class HistorySource {
 public:
  virtual ~HistorySource() = default;

  // The whole mission as it stands now (a live pass makes it grow).
  virtual MissionExtent Extent() = 0;

  // Why the mission cannot be read ("no archive yet: <path>", a failure's reason), or empty.
  virtual std::string Problem() { return {}; }

  // Whether the mission may have changed since the last call: frames added by another program,
  // or a source that could not be read trying again (then Problem() says whether it can now).
  // Cheap: the window asks about once a second.
  virtual bool Changed() { return false; }

  // `columns` summaries of `channel` over [fromMs, toMs), cut as ColumnStart and ColumnOf cut
  // them (frame/time_columns.h): every frame whose time lies in a column counts, so that a
  // single-frame spike shows at any zoom. Exact: min and max are those of every frame in the
  // column (a source may answer from raw frames or from summaries of runs of frames that lie
  // wholly inside one column).
  virtual void Columns(int channel, std::int64_t fromMs, std::int64_t toMs, int columns,
                       std::vector<ColumnStats>& out) = 0;

  // The columns of several channels at once: out[k] holds channels[k]'s, as Columns would
  // give them. A source that reads frames answers all of them from one pass; this one asks
  // Columns channel by channel. With ViewDetail::kQuickLook a source may answer from its
  // summaries alone, as fast as it can: every column's min and max then still hold every frame
  // of it but may also hold those of a neighbour (at most one summary run wide), and the
  // counts over the whole range stay exact.
  virtual void ColumnsOfChannels(const std::vector<int>& channels, std::int64_t fromMs,
                                 std::int64_t toMs, int columns, ViewDetail detail,
                                 std::vector<std::vector<ColumnStats>>& out) {
    (void)detail;
    out.resize(channels.size());
    for (std::size_t k = 0; k < channels.size(); ++k)
      Columns(channels[k], fromMs, toMs, columns, out[k]);
  }

  // The frames of [fromMs, toMs) oldest first when there are at most `maxSamples` of them (then
  // true); false when there are more (then `out` is left empty), so that a caller falls back to
  // Columns without reading them all.
  virtual bool RawSamples(int channel, std::int64_t fromMs, std::int64_t toMs,
                          std::size_t maxSamples, std::vector<Sample>& out) = 0;

  // The frame whose time is closest to `timeMs` (the older one on a tie); none in an empty
  // mission.
  virtual std::optional<Sample> NearestFrame(int channel, std::int64_t timeMs) = 0;

  virtual RangeStatistics Statistics(int channel, std::int64_t fromMs, std::int64_t toMs) = 0;

  // The lamps over `columns` columns of [fromMs, toMs), cut as Columns cuts them.
  virtual void LampColumns(std::int64_t fromMs, std::int64_t toMs, int columns,
                           std::vector<LampColumn>& out) = 0;

  // The run of frames around the frame nearest `timeMs` in which no two neighbours are more
  // than `gapMs` apart; none in an empty mission.
  virtual std::optional<PassRange> PassAround(std::int64_t timeMs, std::int64_t gapMs) = 0;

  // Every frame of [fromMs, toMs), oldest first, until the visitor returns false.
  virtual void ForEachFrame(std::int64_t fromMs, std::int64_t toMs, const FrameVisitor& visit) = 0;
};

}  // namespace kestul::ui
