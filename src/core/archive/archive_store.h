// The mission archive: every telemetry frame ever loaded or received, kept once in an SQLite
// file with its reception time (UTC milliseconds), the sources that brought it (files by
// content, live connections) and the SatNOGS stations that heard it; and, derived from the
// frames, per-segment summaries (each channel's min, max, sum and count) for reading long
// ranges fast.
//
// Use:
//   Status status;
//   std::unique_ptr<ArchiveStore> store = ArchiveStore::Open(DefaultArchivePath(), status);
//   if (!store) -> tell status.Reason() (it names the path); load without archiving.
//   ArchiveWriter writer(*store);             // a FrameDestination (archive_writer.h)
//   store->ForEachFrame(from, to, ...);       // the frames of a range, oldest first
//   store->ColumnSummary({5}, from, to, 2000, columns);   // a chart's columns
//
// A callback (`visit`) must not call the same store again; it may stop the reading by
// returning false. Reading a range for a CSV export: ForEachFrame, then LoadArchivedFrame into
// a FrameBuffer and decode it as a frame read from a file (DecodeValues, the CSV line).
//
// One ArchiveStore is one connection, for one thread. Readers and writers in other threads or
// programs open their own; the file is in WAL mode, so readers never wait for a writer and
// writers wait for each other up to the busy timeout.
//
// The file: schema version in PRAGMA user_version (kArchiveSchemaVersion). An older archive is
// migrated when opened; a newer one, a file that is not an SQLite database, a database of
// another program or a damaged file is refused with its path and the reason, and never
// changed.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decode/channel_catalogue.h"
#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "frame/reception_times.h"
#include "frame/status.h"
#include "frame/time_columns.h"

namespace kestul {
namespace archive_detail {
class SegmentCache;
}  // namespace archive_detail

inline constexpr int kArchiveSchemaVersion = 1;
// The version of the summaries: a change of the decoder or of the summary layout raises it, and
// an archive whose summaries are older gets them rebuilt when it is opened.
inline constexpr int kArchiveSummaryVersion = 2;

// Bytes kept per frame: the 90 positions of the frame buffer (the command byte and the frame's
// bytes up to the one every reader drops), which is all the decoder and the hex dump read.
inline constexpr int kArchivedFrameBytes = kTelemetryCount;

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
  const std::uint8_t* bytes = nullptr;  // kArchivedFrameBytes
};

// Puts an archived frame into a frame buffer as a reader would have left it: its bytes and the
// label "YYYY-MM-DD HH:MM:SS" of its time, so that DecodeValues, the CSV line and the hex dump
// read it as they read a frame from a file.
void LoadArchivedFrame(const ArchivedFrame& frame, FrameBuffer& buffer);

// How exact ArchiveStore::ColumnSummary is at column edges.
enum class ColumnDetail {
  kExact,          // every column holds exactly its own frames
  kSummariesOnly,  // from summaries alone: fast, extremes at most one fine segment wide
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
  // than this program's (1)", "...: locked by another program", ...).
  static std::unique_ptr<ArchiveStore> Open(const std::string& path, Status& status,
                                            const ArchiveOptions& options = {});
  ~ArchiveStore();
  ArchiveStore(const ArchiveStore&) = delete;
  ArchiveStore& operator=(const ArchiveStore&) = delete;

  const std::string& Path() const { return m_path; }
  const ArchiveOptions& Options() const { return m_options; }

  // The frames with fromMillis <= time < toMillis, oldest first (frames of the same
  // millisecond in the order they were first archived). `visit` returns false to stop.
  Status ForEachFrame(std::int64_t fromMillis, std::int64_t toMillis,
                      const std::function<bool(const ArchivedFrame&)>& visit);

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
  // Keeps the raw frames of up to `maxFrames` frames' worth of recently straddled segments in
  // memory (about 100 bytes a frame), for a reader that asks ColumnSummary for nearby ranges
  // again and again; 0 keeps none (the default).
  void KeepSegmentFrames(std::size_t maxFrames);

  Status Info(ArchiveInfo& info);

  // Rebuilds every summary from the frames (what Open does when they are missing or older).
  Status RebuildSummaries();

  // The connection, for the writer of this store (archive_writer.h).
  sqlite3* Handle() const { return m_db; }
  // "<path>: <what SQLite says>" for the last failed call on this connection.
  Status Failure(int code) const;

 private:
  ArchiveStore(std::string path, sqlite3* db, const ArchiveOptions& options);
  Status Prepare();

  std::string m_path;
  sqlite3* m_db = nullptr;
  ArchiveOptions m_options;
  struct Reads;
  std::unique_ptr<Reads> m_reads;
  std::unique_ptr<archive_detail::SegmentCache> m_segmentCache;
};

}  // namespace kestul
