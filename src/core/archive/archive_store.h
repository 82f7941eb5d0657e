// The mission archive: every telemetry frame ever loaded or received, kept once in an SQLite
// file as it was received with its reception time (UTC milliseconds), the sources that brought
// it (files by content, live connections) and the SatNOGS stations that heard it; and, derived
// from the frames, per-segment summaries (each channel's min, max, sum and count) for reading
// long ranges fast.
//
// Use:
//   Status status;
//   std::unique_ptr<ArchiveStore> store = ArchiveStore::Open(DefaultArchivePath(), status);
//   if (!store) -> tell status.Reason() (it names the path); load without archiving.
//   ArchiveWriter writer(*store);             // a RecordSink (archive_writer.h)
//   store->ForEachFrame(from, to, ...);       // the frames of a range, oldest first
//   store->ColumnSummary({5}, from, to, 2000, columns);   // a chart's columns
//
// A callback (`visit`) must not call the same store again; it may stop the reading by
// returning false. Reading a range for a CSV export: ForEachFrame, then LoadArchivedFrame into
// a FrameBuffer and decode it as a frame read from a file (DecodeValues, the CSV line).
//
// A store is used by the thread that opened it. Stores of one thread share that thread's
// connection to the file (archive_connection.h, the only way the program opens an archive);
// other threads and programs have their own. The file is in WAL mode, so readers never wait for
// a writer and writers wait for each other up to the busy timeout.
//
// The file: schema version in PRAGMA user_version (kArchiveSchemaVersion). An older archive is
// migrated when first opened; a newer one, a file that is not an SQLite database, a database of
// another program or a damaged file is refused with its path and the reason, and never changed.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decode/channel_catalogue.h"
#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "frame/reception_times.h"
#include "frame/status.h"
#include "frame/time_columns.h"

namespace kestul {
namespace archive_detail {
class ArchiveConnection;
class SegmentCache;
}  // namespace archive_detail

// 2: frames kept whole, as received (1 kept all but their last byte). 3: each frame's
// submission to the SatNOGS DB (archive_submissions.h). 4: summary segments keep the lamps ever
// lit and ever dark.
inline constexpr int kArchiveSchemaVersion = 4;
// The version of the summaries: a change of the decoder or of the summary layout raises it, and
// an archive whose summaries are older gets them rebuilt when it is opened.
inline constexpr int kArchiveSummaryVersion = 2;

// Bytes kept of a telemetry frame: the frame as received, the command byte and its 90 bytes.
inline constexpr int kArchivedFrameBytes = kTelemetryCount + 1;
// Archives of version 1 kept 90: the command byte and frame bytes 0..88, not the last one.
inline constexpr int kVersion1FrameBytes = kTelemetryCount;

// A summary segment holds at most this many frames (the fine level) ...
inline constexpr int kSegmentFrames = 64;
// ... and a coarse segment at most this many (whole fine segments); neither spans a pass gap
// (kPassGapMillis).
inline constexpr int kCoarseSegmentFrames = 4096;

// How long a writer waits for another writer's transaction before it gives up.
inline constexpr int kArchiveBusyTimeoutMs = 3000;

// The times an archive can hold; ranges are clamped to them.
inline constexpr std::int64_t kArchiveFirstMillis = -(std::int64_t{1} << 52);
inline constexpr std::int64_t kArchiveLastMillis = (std::int64_t{1} << 52) - 1;

// $XDG_DATA_HOME/kestul/archive.sqlite, or ~/.local/share/kestul/archive.sqlite when
// XDG_DATA_HOME is unset or not an absolute path. Empty when neither it nor HOME is known.
std::string DefaultArchivePath();

struct ArchiveOptions {
  int busyTimeoutMs = kArchiveBusyTimeoutMs;
};

// One archived frame, valid during the callback that receives it.
struct ArchivedFrame {
  std::int64_t utcMillis = 0;
  const std::uint8_t* bytes = nullptr;  // the frame as received, command byte first
  int size = 0;                         // kArchivedFrameBytes, or kVersion1FrameBytes when ...
  bool lastByteMissing = false;         // ... it was archived by version 1 without its last byte
  // Where it came from: the kind of the first source that brought it (of the sources that
  // brought it, the one the archive knew first) and the SatNOGS station that heard it (of
  // those that heard it, the one the archive knew first), or empty.
  SourceKind sourceKind = SourceKind::kKissFile;
  std::string_view station;
};

// Puts an archived frame into a frame buffer as a reader would have left it: the frame as
// received (a frame missing its last byte gets a 0 there, so it decodes exactly as it always
// did) and the label "YYYY-MM-DD HH:MM:SS" of its time, so that DecodeValues, the CSV line and
// the hex dump read it as they read a frame from a file.
void LoadArchivedFrame(const ArchivedFrame& frame, FrameBuffer& buffer);

// How exact ArchiveStore::ColumnSummary is at column edges.
enum class ColumnDetail {
  kExact,          // every column holds exactly its own frames
  kSummariesOnly,  // from summaries alone: fast, extremes at most one fine segment wide
};

// The lamps of one pixel column: bit j of `on` is set when some frame of the column had lamp j
// lit, of `off` when some frame had it dark. Both: mixed; neither: no frame.
struct ColumnLamps {
  std::uint32_t on = 0;
  std::uint32_t off = 0;
};

struct ArchiveInfo {
  std::int64_t frames = 0;
  std::int64_t firstMillis = kNoUtcTime;  // kNoUtcTime when the archive is empty
  std::int64_t lastMillis = kNoUtcTime;
  std::int64_t sources = 0;     // files (by content) and live connections
  std::int64_t stations = 0;    // SatNOGS stations
  std::uint64_t fileBytes = 0;  // the database file and its write-ahead log
};

class ArchiveStore {
 public:
  // Opens the archive at `path`, creating it (and its folders) when there is no file. Null with
  // `status` saying why ("<path>: not an SQLite database", "...: archive version 3 is newer
  // than this program's (3)", "...: locked by another program", ...).
  static std::unique_ptr<ArchiveStore> Open(const std::string& path, Status& status,
                                            const ArchiveOptions& options = {});
  ~ArchiveStore();
  ArchiveStore(const ArchiveStore&) = delete;
  ArchiveStore& operator=(const ArchiveStore&) = delete;

  const std::string& Path() const { return m_path; }
  const ArchiveOptions& Options() const { return m_options; }

  // The frames with fromMillis <= time < toMillis, oldest first (frames of the same
  // millisecond in the order they were first archived), each with its source kind and
  // station. `visit` returns false to stop.
  Status ForEachFrame(std::int64_t fromMillis, std::int64_t toMillis,
                      const std::function<bool(const ArchivedFrame&)>& visit);

  // The time of the newest frame at or before `millis` and of the oldest after it (none when
  // there is no such frame).
  Status FrameTimesAround(std::int64_t millis, std::optional<std::int64_t>& atOrBefore,
                          std::optional<std::int64_t>& after);
  // The run of frames around a frame's time `millis` in which no two neighbours are more than
  // `gapMillis` apart: the times of its first and last frame.
  Status RunAround(std::int64_t millis, std::int64_t gapMillis, std::int64_t& firstMillis,
                   std::int64_t& lastMillis);

  // One channel's value (0..46) of every frame in [fromMillis, toMillis), oldest first.
  Status ForEachChannelValue(
      int channel, std::int64_t fromMillis, std::int64_t toMillis,
      const std::function<bool(std::int64_t utcMillis, double value)>& visit);

  // [fromMillis, toMillis) cut into `columns` equal columns, for each of `channels`: the min,
  // max, sum and count of the channel's values in each column. `out` gets channels.size() *
  // columns entries, channel after channel. A column takes whole summary segments where a
  // segment lies in it and decodes the raw frames only where a segment straddles its edge, so
  // a range of a few frames reads frames and a year reads summaries; either way every extreme
  // value is in the result.
  //
  // With ColumnDetail::kSummariesOnly no frame inside the range is read: a fine segment that
  // straddles a column edge counts in every column it overlaps with its own min and max (its
  // frame count is shared out so that each of those columns holds at least one and the
  // range's total stays exact; its sum goes to its first column). A spike then shows at most
  // one fine segment wide, never lost; a chart draws that while the view moves and the exact
  // columns once it rests.
  Status ColumnSummary(const std::vector<int>& channels, std::int64_t fromMillis,
                       std::int64_t toMillis, int columns, std::vector<ColumnStats>& out,
                       ColumnDetail detail = ColumnDetail::kExact);
  // The lamps of each of `columns` columns of [fromMillis, toMillis), cut as ColumnSummary cuts
  // them; exact at any zoom: whole segments give their lamps ever lit and ever dark, and frames
  // are read only where a fine segment straddles a column edge.
  Status LampColumns(std::int64_t fromMillis, std::int64_t toMillis, int columns,
                     std::vector<ColumnLamps>& out);

  // Keeps the raw frames of up to `maxFrames` frames' worth of recently straddled segments in
  // memory (about 100 bytes a frame), for a reader that asks ColumnSummary for nearby ranges
  // again and again; 0 keeps none (the default).
  void KeepSegmentFrames(std::size_t maxFrames);

  Status Info(ArchiveInfo& info);

  // Rebuilds every summary from the frames (what Open does when they are missing or older).
  Status RebuildSummaries();

  // Whether the archive may have changed since the store was opened or last asked: frames
  // committed by another connection or program (PRAGMA data_version) or through this one. A
  // failure (a lock held past the busy timeout) is passed up; asking again later may succeed.
  Status PollChanges(bool& changed);
  // True when the file the store reads was deleted or renamed since it was opened: the file
  // now at the path (if any) takes a store of its own.
  bool FileMoved() const;

  // The connection, for the writer of this store (archive_writer.h).
  sqlite3* Handle() const { return m_db; }
  const std::shared_ptr<archive_detail::ArchiveConnection>& Connection() const {
    return m_connection;
  }
  // "<path>: <what SQLite says>" for the last failed call on this connection.
  Status Failure(int code) const;

 private:
  ArchiveStore(std::string path, std::shared_ptr<archive_detail::ArchiveConnection> connection,
               const ArchiveOptions& options);
  Status Prepare();
  // The busy timeout of this store on its (shared) connection, before each call.
  void Use() const;
  // ForEachFrame, with the frames' origins looked up only when `origins`.
  Status ReadFrames(std::int64_t fromMillis, std::int64_t toMillis, bool origins,
                    const std::function<bool(const ArchivedFrame&)>& visit);
  // The index of the coarse segments, read again when the archive has changed since.
  int FreshIndex();
  // The values of `channel` for every coarse segment of the index, read once.
  int ChannelOfIndex(int channel, const double*& values);
  struct CoarseIndex;
  struct CoarseIndexFine;
  // The fine segments of the index's coarse segment `coarse`, kept while recently used.
  int FineOfIndex(std::size_t coarse, const std::vector<CoarseIndexFine>*& rows);
  // The frames of the fine segment [first, last] of `count` frames that lie in [fromKey,
  // lastKey], each to `add` (key, bytes, size): from the segment cache when it is kept.
  int ReadSegmentFrames(std::int64_t first, std::int64_t last, std::int64_t count,
                        std::int64_t fromKey, std::int64_t lastKey,
                        const std::function<void(std::int64_t, const std::uint8_t*, int)>& add);
  // The kind and station of an origin, from m_origins or read once.
  int OriginOf(std::int64_t origin, SourceKind& kind, std::string_view& station);

  struct OriginInfo {
    SourceKind kind = SourceKind::kKissFile;
    std::string station;
  };

  std::string m_path;
  // Declared first: it goes last, after the statements prepared on it.
  std::shared_ptr<archive_detail::ArchiveConnection> m_connection;
  sqlite3* m_db = nullptr;
  ArchiveOptions m_options;
  struct Reads;
  std::unique_ptr<Reads> m_reads;
  std::unique_ptr<archive_detail::SegmentCache> m_segmentCache;
  std::unique_ptr<CoarseIndex> m_index;
  // Origin id -> where its frames came from; origins are few, the map is bounded anyway.
  std::unordered_map<std::int64_t, OriginInfo> m_origins;
  std::int64_t m_dataVersion = 0;  // PRAGMA data_version when last polled
  std::uint64_t m_commits = 0;     // the connection's own commits when last polled
};

}  // namespace kestul
