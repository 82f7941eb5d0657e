// The mission archive as the history window's HistorySource: columns and statistics from the
// archive's summaries (raw frames only where a summary straddles a column edge), raw samples,
// lamps, passes and CSV frames from the archived frames, decoded as a frame read from a file.
//
// No archive file at the path is not a failure: the source is an empty mission saying "no
// archive yet" until a load or a live pass creates the file; it never creates one itself.
// One source is one connection, for the thread that uses it.
#pragma once

#include <memory>
#include <string>

#include "archive/archive_store.h"
#include "history_source.h"

namespace kestul::ui {

class ArchiveHistorySource : public HistorySource {
 public:
  // Frames of a range up to which the lamps are read frame by frame; a longer range takes
  // them from the summaries of channel 13 (exact where the column's bits did not change).
  static constexpr std::int64_t kRawLampFrames = 20000;
  // Raw frames of straddled summary segments kept in memory (about 100 bytes each).
  static constexpr std::size_t kSegmentCacheFrames = 300000;

  explicit ArchiveHistorySource(std::string path);
  ~ArchiveHistorySource() override;

  const std::string& Path() const { return m_path; }
  std::string Problem() override;

  MissionExtent Extent() override;
  void Columns(int channel, std::int64_t fromMs, std::int64_t toMs, int columns,
               std::vector<ColumnStats>& out) override;
  void ColumnsOfChannels(const std::vector<int>& channels, std::int64_t fromMs, std::int64_t toMs,
                         int columns, ViewDetail detail,
                         std::vector<std::vector<ColumnStats>>& out) override;
  bool RawSamples(int channel, std::int64_t fromMs, std::int64_t toMs, std::size_t maxSamples,
                  std::vector<Sample>& out) override;
  std::optional<Sample> NearestFrame(int channel, std::int64_t timeMs) override;
  RangeStatistics Statistics(int channel, std::int64_t fromMs, std::int64_t toMs) override;
  void LampColumns(std::int64_t fromMs, std::int64_t toMs, int columns,
                   std::vector<LampColumn>& out) override;
  std::optional<PassRange> PassAround(std::int64_t timeMs, std::int64_t gapMs) override;
  void ForEachFrame(std::int64_t fromMs, std::int64_t toMs, const FrameVisitor& visit) override;

 private:
  // The store, opened when the file exists; null (with m_problem saying why) otherwise.
  ArchiveStore* Store();
  void Note(const Status& status);
  // The time of the newest frame before `key` (descending) or the oldest from it.
  std::optional<std::int64_t> NeighbourKey(std::int64_t key, bool before);

  std::string m_path;
  std::string m_problem;
  std::unique_ptr<ArchiveStore> m_store;
  struct Statements;
  std::unique_ptr<Statements> m_statements;
  std::vector<ColumnStats> m_stats;  // the store's answer, kept for its room
};

}  // namespace kestul::ui
