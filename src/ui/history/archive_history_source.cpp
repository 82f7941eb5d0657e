// The mission archive as the history window's HistorySource: see archive_history_source.h.
#include "archive_history_source.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "decode/frame_decoder.h"
#include "strip_model.h"

namespace kestul::ui {
// Only keeps the path; the archive file is first looked at when a call needs the store, through
// Store().
ArchiveHistorySource::ArchiveHistorySource(std::string path) : m_path(std::move(path)) {}

ArchiveHistorySource::~ArchiveHistorySource() = default;

// Empty text means no known problem. With no store and nothing recorded yet, the file is looked at
// first, so a missing or unopenable archive is reported before any read has been asked for.
std::string ArchiveHistorySource::Problem() {
  if (!m_store && m_problem.empty()) Store();
  return m_problem;
}

// True when the history should be drawn again: a store opened by a read since the last call, new
// frames reported by the open store, or a fresh look that opened the file or changed the problem
// text. A moved file drops the store and falls through to that fresh look.
bool ArchiveHistorySource::Changed() {
  if (m_opened) {
    // Opened by a read since the last look (the file appeared, a failure passed).
    m_opened = false;
    return true;
  }
  if (m_store && m_store->FileMoved()) {
    // Deleted or replaced: the file now at the path (if any) is read afresh.
    m_store.reset();
  } else if (m_store && m_problem.empty()) {
    bool changed = false;
    Note(m_store->PollChanges(changed));
    return changed;
  }
  // Not open, or a read failed: try again with a fresh look at the file.
  const std::string before = m_problem;
  // Dropping a store whose read failed makes Store() open the file anew, and setting m_mayOpen
  // lifts the block that a failed open leaves.
  m_store.reset();
  m_mayOpen = true;
  const bool open = Store() != nullptr;
  // This call reports the open through its own result, so the flag is cleared and the next call
  // does not report it twice.
  m_opened = false;
  // Example: the file was missing and now opens, so open is true. It is still missing with the
  // same text, so the result is false. An open fails with a new reason, so the result is true and
  // the new problem can be shown.
  return open || m_problem != before;
}

void ArchiveHistorySource::Note(const Status& status) {
  // Only failures are recorded, and a later success does not clear the text. Only a successful
  // open in Store() clears it, so one failed read keeps Changed() on its reopen path.
  if (!status) m_problem = status.Reason();
}

ArchiveStore* ArchiveHistorySource::Store() {
  if (m_store) return m_store.get();
  // The first open ever is not reported by Changed(). An open that follows an earlier look is
  // reported, through m_opened.
  const bool lookedBefore = m_looked;
  m_looked = true;
  std::error_code ec;
  if (m_path.empty() || !std::filesystem::exists(m_path, ec)) {
    m_problem = "no archive yet: " + (m_path.empty() ? std::string("no archive path") : m_path);
    return nullptr;
  }
  // After a failed open, no further open is tried until Changed() allows it, so reads do not retry
  // the file on every call.
  if (!m_mayOpen) return nullptr;
  Status status = Status::Ok();
  std::unique_ptr<ArchiveStore> store =
      ArchiveStore::Open(m_path, status, ArchiveOptions{kBusyTimeoutMs});
  if (!store) {
    m_problem = status.Reason();
    m_mayOpen = false;
    return nullptr;
  }
  m_opened = lookedBefore;
  // Zooming and panning ask for the frames of the same straddled segments again and again.
  store->KeepSegmentFrames(kSegmentCacheFrames);
  m_problem.clear();
  m_store = std::move(store);
  return m_store.get();
}

MissionExtent ArchiveHistorySource::Extent() {
  MissionExtent extent;
  ArchiveStore* store = Store();
  if (store == nullptr) return extent;
  ArchiveInfo info;
  const Status status = store->Info(info);
  Note(status);
  if (!status || info.frames == 0) return extent;
  extent.frames = info.frames;
  extent.firstMs = info.firstMillis;
  extent.lastMs = info.lastMillis;
  return extent;
}

void ArchiveHistorySource::Columns(int channel, std::int64_t fromMs, std::int64_t toMs, int columns,
                                   std::vector<ColumnStats>& out) {
  std::vector<std::vector<ColumnStats>> one;
  ColumnsOfChannels({channel}, fromMs, toMs, columns, ViewDetail::kExact, one);
  // one has exactly one row, because ColumnsOfChannels sizes it to the single channel asked for.
  out = std::move(one[0]);
}

void ArchiveHistorySource::ColumnsOfChannels(const std::vector<int>& channels, std::int64_t fromMs,
                                             std::int64_t toMs, int columns, ViewDetail detail,
                                             std::vector<std::vector<ColumnStats>>& out) {
  // A negative column count is taken as zero.
  const auto width = static_cast<std::size_t>(std::max(columns, 0));
  out.resize(channels.size());
  // The result always has one row of `width` empty columns per channel, so callers get that shape
  // even when the store is missing or a read fails.
  for (std::vector<ColumnStats>& channelColumns : out) channelColumns.assign(width, ColumnStats{});
  ArchiveStore* store = Store();
  if (store == nullptr || width == 0 || toMs <= fromMs || channels.empty()) return;
  // One pass over the summaries (and the frames of those that straddle a column edge) for
  // every channel asked for.
  const Status status =
      store->ColumnSummary(channels, fromMs, toMs, columns, m_stats,
                           detail == ViewDetail::kQuickLook ? kestul::ColumnDetail::kSummariesOnly
                                                            : kestul::ColumnDetail::kExact);
  Note(status);
  // m_stats holds the channels one after another. With 2 channels and 100 columns, the second
  // channel's columns are entries 100 to 199.
  if (!status || m_stats.size() < channels.size() * width) return;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const auto first = m_stats.begin() + static_cast<std::ptrdiff_t>(k * width);
    out[k].assign(first, first + static_cast<std::ptrdiff_t>(width));
  }
}

bool ArchiveHistorySource::RawSamples(int channel, std::int64_t fromMs, std::int64_t toMs,
                                      std::size_t maxSamples, std::vector<Sample>& out) {
  // Returns false only when the range holds more than maxSamples values. It returns true with out
  // empty when there is no store, the range is empty or the summary fails.
  out.clear();
  ArchiveStore* store = Store();
  if (store == nullptr || toMs <= fromMs) return true;
  // The count from the summaries first, so that a long range is never read frame by frame.
  std::vector<ColumnStats> total;
  Status status = store->ColumnSummary({channel}, fromMs, toMs, 1, total);
  Note(status);
  if (!status || total.empty()) return true;
  // Example: with maxSamples 5000 and a summary count of 12000, the result is false before any
  // frame is read.
  if (static_cast<std::uint64_t>(total[0].count) > maxSamples) return false;
  out.reserve(static_cast<std::size_t>(total[0].count));
  status = store->ForEachChannelValue(channel, fromMs, toMs, [&](std::int64_t t, double value) {
    out.push_back({t, value});
    return true;
  });
  Note(status);
  return true;
}

std::optional<Sample> ArchiveHistorySource::NearestFrame(int channel, std::int64_t timeMs) {
  ArchiveStore* store = Store();
  if (store == nullptr) return std::nullopt;
  // The time is kept inside the archive's range, with its last millisecond excluded.
  timeMs = std::clamp(timeMs, kArchiveFirstMillis, kArchiveLastMillis - 1);
  // The newest frame at or before the time and the oldest after it.
  std::optional<std::int64_t> older, newer;
  Status status = store->FrameTimesAround(timeMs, older, newer);
  Note(status);
  if (!status || (!older && !newer)) return std::nullopt;
  std::int64_t at;
  if (older && newer) {
    // A tie goes to the older frame. At 1000, with frames at 990 and 1010 both 10 ms away, 990 is
    // taken.
    at = timeMs - *older <= *newer - timeMs ? *older : *newer;
  } else {
    at = older ? *older : *newer;
  }
  std::optional<Sample> sample;
  // The range [at, at + 1) covers only the chosen frame's millisecond, and the callback returns
  // false after the first value. A channel with no value in that frame gives no sample.
  status = store->ForEachChannelValue(channel, at, at + 1, [&](std::int64_t t, double value) {
    sample = Sample{t, value};
    return false;
  });
  Note(status);
  return sample;
}

RangeStatistics ArchiveHistorySource::Statistics(int channel, std::int64_t fromMs,
                                                 std::int64_t toMs) {
  RangeStatistics statistics;
  std::vector<ColumnStats> column;
  Columns(channel, fromMs, toMs, 1, column);
  // A count of zero returns the empty statistics, so the mean is never a division by zero.
  if (column.empty() || column[0].count == 0) return statistics;
  const ColumnStats& s = column[0];
  statistics.frames = s.count;
  statistics.min = s.min;
  statistics.max = s.max;
  statistics.mean = s.sum / static_cast<double>(s.count);
  statistics.firstMs = s.firstMillis;
  statistics.lastMs = s.lastMillis;
  return statistics;
}

void ArchiveHistorySource::LampColumns(std::int64_t fromMs, std::int64_t toMs, int columns,
                                       std::vector<LampColumn>& out) {
  // out always has one empty column per requested column, even when nothing can be read.
  out.assign(static_cast<std::size_t>(std::max(columns, 0)), LampColumn{});
  ArchiveStore* store = Store();
  if (store == nullptr || columns <= 0 || toMs <= fromMs) return;
  // Exact at any zoom: the archive keeps each segment's lamps ever lit and ever dark.
  const Status status = store->LampColumns(fromMs, toMs, columns, m_lamps);
  Note(status);
  if (!status) return;
  // Copies only as many columns as both hold; any column the archive did not fill stays empty.
  for (std::size_t i = 0; i < out.size() && i < m_lamps.size(); ++i) {
    out[i].ones = m_lamps[i].on;
    out[i].zeros = m_lamps[i].off;
  }
}

std::optional<PassRange> ArchiveHistorySource::PassAround(std::int64_t timeMs, std::int64_t gapMs) {
  // The nearest frame is found through channel 0's value, so a frame without that value gives no
  // pass.
  const std::optional<Sample> nearest = NearestFrame(0, timeMs);
  ArchiveStore* store = Store();
  if (!nearest || store == nullptr) return std::nullopt;
  PassRange pass;
  // RunAround gets the nearest frame's time and gapMs and fills the pass's first and last times.
  const Status status = store->RunAround(nearest->timeMs, gapMs, pass.firstMs, pass.lastMs);
  Note(status);
  if (!status) return std::nullopt;
  return pass;
}

void ArchiveHistorySource::ForEachFrame(std::int64_t fromMs, std::int64_t toMs,
                                        const FrameVisitor& visit) {
  ArchiveStore* store = Store();
  if (store == nullptr) return;
  // buffer and values are reused and overwritten for every frame passed to the visitor.
  FrameBuffer buffer;
  ChannelValues values;
  const Status status = store->ForEachFrame(fromMs, toMs, [&](const ArchivedFrame& frame) {
    LoadArchivedFrame(frame, buffer);
    DecodeValues(buffer, values);
    // The visitor's result becomes the store callback's result, the same way NearestFrame's
    // callback returns false after its first value.
    return visit(frame.utcMillis, buffer.TimestampLabel(), values);
  });
  Note(status);
}

}  // namespace kestul::ui
