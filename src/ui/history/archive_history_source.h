// The mission archive as the history window's HistorySource: columns, statistics and lamps from
// the archive's summaries (raw frames only where a summary straddles a column edge), raw samples,
// passes and CSV frames from the archived frames, decoded as a frame read from a file.
//
// No archive file at the path is not a failure: the source is an empty mission saying "no
// archive yet" until a load or a live pass creates the file; it never creates one itself. A
// source is used by one thread, through that thread's connection to the archive. Everything it
// reads it asks the store (archive/); it holds no SQL of its own.
//
// A failure (the archive locked past a short wait, an I/O error, the file gone) is told by
// Problem() and tried again at the next Changed(), which also tells when frames were committed
// by another connection or program, and notices a file deleted or replaced under it.
#pragma once

#include <memory>
#include <string>

#include "archive/archive_store.h"
#include "history_source.h"

namespace kestul::ui {

class ArchiveHistorySource : public HistorySource {
 public:
  // Raw frames of straddled summary segments kept in memory (about 100 bytes each).
  static constexpr std::size_t kSegmentCacheFrames = 300000;
  // The longest a read waits for a lock (the window is not to freeze): past it, the read is
  // told as failed and tried again at the next Changed().
  static constexpr int kBusyTimeoutMs = 200;

  explicit ArchiveHistorySource(std::string path);
  ~ArchiveHistorySource() override;

  const std::string& Path() const { return m_path; }
  std::string Problem() override;
  bool Changed() override;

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
  // The store, opened when the file exists; null (with m_problem saying why) otherwise. An
  // archive that could not be opened is tried again at the next Changed(), not at every read.
  ArchiveStore* Store();
  void Note(const Status& status);

  std::string m_path;
  std::string m_problem;
  std::unique_ptr<ArchiveStore> m_store;
  bool m_mayOpen = true;             // false after a failed open, until Changed() tries again
  bool m_looked = false;             // Store() looked for the file before
  bool m_opened = false;             // a store was opened again since Changed() last looked
  std::vector<ColumnStats> m_stats;  // the store's answer, kept for its room
  std::vector<ColumnLamps> m_lamps;  // the same for the lamps
};

}  // namespace kestul::ui
