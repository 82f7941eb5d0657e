// The mission archive's reading side: see archive_store.h. The file, its schema and its
// connections: archive_connection.h.
#include "archive/archive_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <unordered_map>
#include <utility>

#include "archive/archive_connection.h"
#include "archive/archive_summaries.h"
#include "archive/segment_cache.h"
#include "archive/sqlite_statement.h"
#include "intake/kiss_reader.h"

namespace kestul {

using archive_detail::DecodeArchivedBytes;
using archive_detail::ExecSql;
using archive_detail::FirstKeyOf;
using archive_detail::IsArchivedFrameSize;
using archive_detail::MillisOfKey;
using archive_detail::ReadInt;
using archive_detail::ResetOnExit;
using archive_detail::Statement;

namespace {

namespace fs = std::filesystem;

// Origins remembered by a store; past that the memory starts afresh.
constexpr std::size_t kMostCachedOrigins = 4096;
// Channels whose coarse segment values a store keeps in memory.
constexpr std::size_t kMostIndexChannels = 8;
// Fine segments of cut coarse segments a store keeps in memory (about 1.2 KiB each).
constexpr std::size_t kMostIndexFineRows = 16384;

// The reads of one answer in one read transaction, when the connection has none open: one
// lock of the file and one look at its write-ahead log for the thousands of small reads of a
// view, and every read of the answer from the same state of the archive.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db)
      : m_db(db), m_began(sqlite3_get_autocommit(db) != 0 && ExecSql(db, "BEGIN") == SQLITE_OK) {}
  ~ReadTransaction() {
    if (m_began) ExecSql(m_db, "COMMIT");
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* m_db;
  bool m_began;
};

std::int64_t ClampMillis(std::int64_t t) {
  return std::clamp(t, kArchiveFirstMillis, kArchiveLastMillis + 1);
}

SourceKind KindOf(std::int64_t stored) {
  switch (stored) {
    case static_cast<int>(SourceKind::kSatnogsFile):
      return SourceKind::kSatnogsFile;
    case static_cast<int>(SourceKind::kLive):
      return SourceKind::kLive;
    default:
      return SourceKind::kKissFile;
  }
}

}  // namespace

std::string DefaultArchivePath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (dataHome && dataHome[0] == '/') {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0') return {};
    base = fs::path(home) / ".local" / "share";
  }
  return (base / "kestul" / "archive.sqlite").string();
}

void LoadArchivedFrame(const ArchivedFrame& frame, FrameBuffer& buffer) {
  if (frame.lastByteMissing || frame.size != kArchivedFrameBytes) {
    // A 0 in place of the byte version 1 did not keep: the decoder never reads it.
    std::uint8_t bytes[kArchivedFrameBytes] = {};
    std::memcpy(bytes, frame.bytes,
                static_cast<std::size_t>(std::clamp(frame.size, 0, kArchivedFrameBytes)));
    buffer.LoadFrame(bytes, sizeof bytes);
  } else {
    buffer.LoadFrame(frame.bytes, static_cast<std::size_t>(frame.size));
  }
  // Whole seconds, counted down for times before 1970.
  const std::int64_t t = frame.utcMillis;
  buffer.SetTimestampLabel(UtcLabelFromSeconds(t >= 0 ? t / 1000 : -((999 - t) / 1000)));
}

struct ArchiveStore::Reads {
  Statement frames;      // key, raw, origin in a key range
  Statement origin;      // kind of an origin's first source, name of its first station
  Statement atOrBefore;  // keys before a key, newest first
  Statement from;        // keys from a key on, oldest first
  Statement coarse;      // every coarse segment, oldest first
  Statement blocks;      // a channel's blocks of coarse segment values, oldest first
  Statement fine;        // fine segments from a key to a key
};

// The coarse segments in memory: a reader of a long range finds the segments of its columns
// without asking the database, and the values of the channels it shows with them. About 32
// bytes a segment (a segment holds up to 4096 frames and never spans a pass gap), and 24 more
// for each channel read (at most kMostIndexChannels of them).
// A fine segment of the index: its keys, frames, lamps, and every channel's min, max and sum.
struct ArchiveStore::CoarseIndexFine {
  std::int64_t firstKey, lastKey, frames;
  std::uint32_t lampsOn, lampsOff;
  std::array<double, archive_detail::kSummaryDoubles> values;
};

struct ArchiveStore::CoarseIndex {
  struct Segment {
    std::int64_t firstKey, lastKey, frames;
    std::uint32_t lampsOn, lampsOff;
  };
  std::vector<Segment> segments;
  // The fine segments of recently cut coarse segments (by their place in `segments`), least
  // recently used first: the exact read of a view at rest and its lamps cut the segments that
  // its quick look cut a moment before.
  using Fine = CoarseIndexFine;
  std::list<std::pair<std::size_t, std::vector<Fine>>> fine;
  std::unordered_map<std::size_t, decltype(fine)::iterator> fineOf;
  std::size_t fineRows = 0;
  // The channels read, least recently used first: min, max and sum per segment.
  std::vector<std::pair<int, std::vector<double>>> channels;
  std::int64_t dataVersion = -1;  // PRAGMA data_version when read
  std::uint64_t commits = 0;      // the connection's commits when read
};

ArchiveStore::ArchiveStore(std::string path,
                           std::shared_ptr<archive_detail::ArchiveConnection> connection,
                           const ArchiveOptions& options)
    : m_path(std::move(path)),
      m_connection(std::move(connection)),
      m_db(m_connection->Handle()),
      m_options(options),
      m_reads(std::make_unique<Reads>()) {}

ArchiveStore::~ArchiveStore() {
  m_index.reset();
  m_segmentCache.reset();
  m_reads.reset();
}

Status ArchiveStore::Failure(int code) const {
  return Status::Failure(m_path + ": " + archive_detail::DescribeSqliteFailure(m_db, code));
}

void ArchiveStore::Use() const { m_connection->UseBusyTimeout(m_options.busyTimeoutMs); }

std::unique_ptr<ArchiveStore> ArchiveStore::Open(const std::string& path, Status& status,
                                                 const ArchiveOptions& options) {
  std::shared_ptr<archive_detail::ArchiveConnection> connection =
      archive_detail::ConnectArchive(path, options.busyTimeoutMs, status);
  if (!connection) return nullptr;
  std::unique_ptr<ArchiveStore> store(new ArchiveStore(path, std::move(connection), options));
  Status prepared = store->Prepare();
  if (prepared) {
    // Changes are counted from here on.
    bool changed = false;
    prepared = store->PollChanges(changed);
  }
  if (!prepared) {
    status = prepared;
    return nullptr;
  }
  status = Status::Ok();
  return store;
}

Status ArchiveStore::Prepare() {
  const struct {
    Statement* statement;
    const char* sql;
  } all[] = {
      {&m_reads->frames,
       "SELECT key, raw, origin FROM frame WHERE key BETWEEN ?1 AND ?2 ORDER BY key"},
      {&m_reads->origin,
       "SELECT (SELECT s.kind FROM origin_source o JOIN source s ON s.id = o.source "
       "WHERE o.origin = ?1 ORDER BY o.source LIMIT 1), "
       "(SELECT t.name FROM origin_station o JOIN station t ON t.id = o.station "
       "WHERE o.origin = ?1 ORDER BY o.station LIMIT 1)"},
      {&m_reads->atOrBefore, "SELECT key FROM frame WHERE key < ?1 ORDER BY key DESC"},
      {&m_reads->from, "SELECT key FROM frame WHERE key >= ?1 ORDER BY key"},
      {&m_reads->fine,
       "SELECT first_key, last_key, frames, data, lamps_on, lamps_off FROM summary0 "
       "WHERE first_key BETWEEN ?1 AND ?2 ORDER BY first_key"},
      {&m_reads->coarse,
       "SELECT first_key, last_key, frames, lamps_on, lamps_off FROM summary1 ORDER BY first_key"},
      {&m_reads->blocks,
       "SELECT first_key, data FROM summary1_block WHERE channel = ?1 ORDER BY first_key"},
  };
  for (const auto& s : all) {
    const int rc = s.statement->Prepare(m_db, s.sql);
    if (rc != SQLITE_OK) return Failure(rc);
  }
  return Status::Ok();
}

Status ArchiveStore::RebuildSummaries() {
  Use();
  const int rc = archive_detail::RebuildAllSummaries(m_db);
  return rc == SQLITE_OK ? Status::Ok() : Failure(rc);
}

Status ArchiveStore::PollChanges(bool& changed) {
  Use();
  changed = false;
  std::int64_t dataVersion = 0;
  const int rc = ReadInt(m_db, "PRAGMA data_version", dataVersion);
  if (rc != SQLITE_OK) return Failure(rc);
  const std::uint64_t commits = m_connection->Commits();
  changed = dataVersion != m_dataVersion || commits != m_commits;
  m_dataVersion = dataVersion;
  m_commits = commits;
  return Status::Ok();
}

bool ArchiveStore::FileMoved() const { return m_connection->FileMoved(); }

int ArchiveStore::OriginOf(std::int64_t origin, SourceKind& kind, std::string_view& station) {
  auto found = m_origins.find(origin);
  if (found == m_origins.end()) {
    Statement& read = m_reads->origin;
    ResetOnExit reset(read);
    read.Bind(1, origin);
    const int rc = read.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    if (m_origins.size() >= kMostCachedOrigins) m_origins.clear();
    found = m_origins.emplace(origin, OriginInfo{KindOf(read.Int(0)), read.Text(1)}).first;
  }
  kind = found->second.kind;
  station = found->second.station;
  return SQLITE_OK;
}

Status ArchiveStore::ForEachFrame(std::int64_t fromMillis, std::int64_t toMillis,
                                  const std::function<bool(const ArchivedFrame&)>& visit) {
  return ReadFrames(fromMillis, toMillis, true, visit);
}

Status ArchiveStore::ReadFrames(std::int64_t fromMillis, std::int64_t toMillis, bool origins,
                                const std::function<bool(const ArchivedFrame&)>& visit) {
  Use();
  fromMillis = ClampMillis(fromMillis);
  toMillis = ClampMillis(toMillis);
  if (toMillis <= fromMillis) return Status::Ok();
  // Origin ids of a transaction rolled back on this connection may come again with other
  // members: what was learnt holds for one reading.
  if (origins) m_origins.clear();
  Statement& frames = m_reads->frames;
  ResetOnExit reset(frames);
  frames.Bind(1, FirstKeyOf(fromMillis));
  frames.Bind(2, FirstKeyOf(toMillis) - 1);
  int rc;
  ArchivedFrame frame;
  while ((rc = frames.Step()) == SQLITE_ROW) {
    frame.size = frames.Bytes(1);
    if (!IsArchivedFrameSize(frame.size)) return Failure(SQLITE_CORRUPT);
    frame.utcMillis = MillisOfKey(frames.Int(0));
    frame.bytes = frames.Blob(1);
    frame.lastByteMissing = frame.size == kVersion1FrameBytes;
    if (origins && (rc = OriginOf(frames.Int(2), frame.sourceKind, frame.station)) != SQLITE_OK) {
      return Failure(rc);
    }
    if (!visit(frame)) return Status::Ok();
  }
  return rc == SQLITE_DONE ? Status::Ok() : Failure(rc);
}

Status ArchiveStore::FrameTimesAround(std::int64_t millis, std::optional<std::int64_t>& atOrBefore,
                                      std::optional<std::int64_t>& after) {
  Use();
  atOrBefore.reset();
  after.reset();
  const std::int64_t key =
      FirstKeyOf(std::clamp(millis, kArchiveFirstMillis, kArchiveLastMillis - 1) + 1);
  for (const bool older : {true, false}) {
    Statement& statement = older ? m_reads->atOrBefore : m_reads->from;
    ResetOnExit reset(statement);
    statement.Bind(1, key);
    const int rc = statement.Step();
    if (rc == SQLITE_ROW) {
      (older ? atOrBefore : after) = MillisOfKey(statement.Int(0));
    } else if (rc != SQLITE_DONE) {
      return Failure(rc);
    }
  }
  return Status::Ok();
}

Status ArchiveStore::RunAround(std::int64_t millis, std::int64_t gapMillis,
                               std::int64_t& firstMillis, std::int64_t& lastMillis) {
  Use();
  firstMillis = lastMillis = millis;
  // Walk the keys outwards from the frame until two neighbours lie more than the gap apart.
  {
    Statement& older = m_reads->atOrBefore;
    ResetOnExit reset(older);
    older.Bind(1, FirstKeyOf(firstMillis));
    int rc;
    while ((rc = older.Step()) == SQLITE_ROW) {
      const std::int64_t t = MillisOfKey(older.Int(0));
      if (firstMillis - t > gapMillis) break;
      firstMillis = t;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(rc);
  }
  {
    Statement& newer = m_reads->from;
    ResetOnExit reset(newer);
    newer.Bind(1, FirstKeyOf(lastMillis + 1));
    int rc;
    while ((rc = newer.Step()) == SQLITE_ROW) {
      const std::int64_t t = MillisOfKey(newer.Int(0));
      if (t - lastMillis > gapMillis) break;
      lastMillis = t;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(rc);
  }
  return Status::Ok();
}

Status ArchiveStore::ForEachChannelValue(
    int channel, std::int64_t fromMillis, std::int64_t toMillis,
    const std::function<bool(std::int64_t utcMillis, double value)>& visit) {
  if (channel < 0 || channel >= kChannelCount) {
    return Status::Failure(m_path + ": no channel " + std::to_string(channel));
  }
  FrameBuffer buffer;
  ChannelValues values;
  const auto index = static_cast<std::size_t>(channel);
  return ReadFrames(fromMillis, toMillis, false, [&](const ArchivedFrame& frame) {
    DecodeArchivedBytes(frame.bytes, frame.size, buffer, values);
    return visit(frame.utcMillis, values[index]);
  });
}

Status ArchiveStore::ColumnSummary(const std::vector<int>& channels, std::int64_t fromMillis,
                                   std::int64_t toMillis, int columns,
                                   std::vector<ColumnStats>& out, ColumnDetail detail) {
  Use();
  for (int channel : channels) {
    if (channel < 0 || channel >= kChannelCount) {
      return Status::Failure(m_path + ": no channel " + std::to_string(channel));
    }
  }
  const std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : 0;
  out.assign(channels.size() * width, ColumnStats{});
  fromMillis = ClampMillis(fromMillis);
  toMillis = ClampMillis(toMillis);
  if (width == 0 || toMillis <= fromMillis || channels.empty()) return Status::Ok();
  const std::int64_t fromKey = FirstKeyOf(fromMillis);
  const std::int64_t lastKey = FirstKeyOf(toMillis) - 1;

  auto columnOfKey = [&](std::int64_t key) {
    return ColumnOf(MillisOfKey(key), fromMillis, toMillis, columns);
  };
  // A segment counts whole when it lies in the range and in one column.
  auto wholeColumn = [&](std::int64_t first, std::int64_t last) {
    if (first < fromKey || last > lastKey) return -1;
    const int column = columnOfKey(first);
    return column == columnOfKey(last) ? column : -1;
  };
  // One channel's min, max and sum (three doubles at `data`) of a segment with keys
  // [first, last] into a column. Segments and frames come oldest first.
  auto mergeChannel = [&](std::size_t k, int column, const std::uint8_t* data, std::int64_t frames,
                          std::int64_t first, std::int64_t last) {
    double v[3];
    std::memcpy(v, data, sizeof v);
    ColumnStats& stats = out[k * width + static_cast<std::size_t>(column)];
    stats.lastMillis = MillisOfKey(last);
    if (stats.count == 0) {
      stats.min = v[0];
      stats.max = v[1];
      stats.firstMillis = MillisOfKey(first);
    } else {
      stats.min = std::min(stats.min, v[0]);
      stats.max = std::max(stats.max, v[1]);
    }
    stats.sum += v[2];
    stats.count += frames;
  };
  FrameBuffer buffer;
  ChannelValues values;
  // One frame into its column, for every channel asked for.
  auto addFrame = [&](std::int64_t key, const std::uint8_t* bytes, int size) {
    DecodeArchivedBytes(bytes, size, buffer, values);
    const std::int64_t millis = MillisOfKey(key);
    const auto column = static_cast<std::size_t>(ColumnOf(millis, fromMillis, toMillis, columns));
    for (std::size_t k = 0; k < channels.size(); ++k) {
      const double x = values[static_cast<std::size_t>(channels[k])];
      ColumnStats& stats = out[k * width + column];
      stats.lastMillis = millis;
      if (stats.count == 0) {
        stats.min = stats.max = x;
        stats.firstMillis = millis;
      } else {
        stats.min = std::min(stats.min, x);
        stats.max = std::max(stats.max, x);
      }
      stats.sum += x;
      ++stats.count;
    }
  };
  auto addFrames = [&](std::int64_t first, std::int64_t last, std::int64_t count) -> int {
    return ReadSegmentFrames(first, last, count, fromKey, lastKey, addFrame);
  };
  // A fine segment inside the range that straddles column edges, without its frames: its
  // min and max in every column it overlaps, one frame each in all but its first column, which
  // takes the rest and the sum.
  auto spreadFine = [&](const std::uint8_t* data, std::int64_t frames, std::int64_t first,
                        std::int64_t last) {
    const int firstColumn = columnOfKey(first), lastColumn = columnOfKey(last);
    for (std::size_t k = 0; k < channels.size(); ++k) {
      const std::uint8_t* stats = data + 24 * channels[k];
      mergeChannel(k, firstColumn, stats, frames - (lastColumn - firstColumn), first, last);
      std::uint8_t withoutSum[24];
      std::memcpy(withoutSum, stats, 16);
      std::memset(withoutSum + 16, 0, 8);
      for (int column = firstColumn + 1; column <= lastColumn; ++column) {
        mergeChannel(k, column, withoutSum, 1, first, last);
      }
    }
  };
  auto addFine = [&](std::size_t coarse) -> int {
    const std::vector<CoarseIndex::Fine>* rows = nullptr;
    const int rc = FineOfIndex(coarse, rows);
    if (rc != SQLITE_OK) return rc;
    for (const CoarseIndex::Fine& fine : *rows) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(fine.values.data());
      const int column = wholeColumn(fine.firstKey, fine.lastKey);
      if (column >= 0) {
        for (std::size_t k = 0; k < channels.size(); ++k) {
          mergeChannel(k, column, data + 24 * channels[k], fine.frames, fine.firstKey,
                       fine.lastKey);
        }
      } else if (detail == ColumnDetail::kSummariesOnly && fine.firstKey >= fromKey &&
                 fine.lastKey <= lastKey &&
                 columnOfKey(fine.lastKey) - columnOfKey(fine.firstKey) < fine.frames) {
        spreadFine(data, fine.frames, fine.firstKey, fine.lastKey);
      } else {
        const int read = addFrames(fine.firstKey, fine.lastKey, fine.frames);
        if (read != SQLITE_OK) return read;
      }
    }
    return SQLITE_OK;
  };

  // The coarse segments of the range from the index, each whole into its column, or its fine
  // segments where it straddles a column edge or an end of the range.
  const ReadTransaction snapshot(m_db);
  int rc = FreshIndex();
  std::vector<const double*> channelValues(channels.size());
  for (std::size_t k = 0; k < channels.size() && rc == SQLITE_OK; ++k) {
    rc = ChannelOfIndex(channels[k], channelValues[k]);
  }
  if (rc != SQLITE_OK) return Failure(rc);
  const std::vector<CoarseIndex::Segment>& segments = m_index->segments;
  auto at =
      std::partition_point(segments.begin(), segments.end(),
                           [&](const CoarseIndex::Segment& s) { return s.lastKey < fromKey; });
  for (; at != segments.end() && at->firstKey <= lastKey; ++at) {
    const int column = wholeColumn(at->firstKey, at->lastKey);
    if (column >= 0) {
      const auto i = static_cast<std::size_t>(at - segments.begin());
      for (std::size_t k = 0; k < channels.size(); ++k) {
        mergeChannel(k, column, reinterpret_cast<const std::uint8_t*>(channelValues[k] + 3 * i),
                     at->frames, at->firstKey, at->lastKey);
      }
    } else if ((rc = addFine(static_cast<std::size_t>(at - segments.begin()))) != SQLITE_OK) {
      return Failure(rc);
    }
  }
  return Status::Ok();
}

int ArchiveStore::FreshIndex() {
  std::int64_t dataVersion = 0;
  int rc = ReadInt(m_db, "PRAGMA data_version", dataVersion);
  if (rc != SQLITE_OK) return rc;
  if (m_index && m_index->dataVersion == dataVersion &&
      m_index->commits == m_connection->Commits()) {
    return SQLITE_OK;
  }
  auto index = std::make_unique<CoarseIndex>();
  index->dataVersion = dataVersion;
  index->commits = m_connection->Commits();
  Statement& coarse = m_reads->coarse;
  ResetOnExit reset(coarse);
  while ((rc = coarse.Step()) == SQLITE_ROW) {
    index->segments.push_back({coarse.Int(0), coarse.Int(1), coarse.Int(2),
                               static_cast<std::uint32_t>(coarse.Int(3)),
                               static_cast<std::uint32_t>(coarse.Int(4))});
  }
  if (rc != SQLITE_DONE) return rc;
  index->segments.shrink_to_fit();
  m_index = std::move(index);
  return SQLITE_OK;
}

int ArchiveStore::ChannelOfIndex(int channel, const double*& values) {
  auto& channels = m_index->channels;
  const auto found = std::find_if(channels.begin(), channels.end(),
                                  [&](const auto& entry) { return entry.first == channel; });
  if (found != channels.end()) {
    // The most recently used go last.
    std::rotate(found, found + 1, channels.end());
    values = channels.back().second.data();
    return SQLITE_OK;
  }
  const std::vector<CoarseIndex::Segment>& segments = m_index->segments;
  std::vector<double> read(segments.size() * 3);
  Statement& blocks = m_reads->blocks;
  ResetOnExit reset(blocks);
  blocks.Bind(1, channel);
  std::size_t next = 0;
  int rc;
  while ((rc = blocks.Step()) == SQLITE_ROW) {
    // A block holds the values of the consecutive segments from the one it begins with.
    const std::int64_t first = blocks.Int(0);
    while (next < segments.size() && segments[next].firstKey < first) ++next;
    const auto count = static_cast<std::size_t>(blocks.Bytes(1)) /
                       static_cast<std::size_t>(archive_detail::kChannelSummaryBytes);
    if (next >= segments.size() || segments[next].firstKey != first ||
        next + count > segments.size()) {
      return SQLITE_CORRUPT;
    }
    std::memcpy(read.data() + 3 * next, blocks.Blob(1),
                count * static_cast<std::size_t>(archive_detail::kChannelSummaryBytes));
    next += count;
  }
  if (rc != SQLITE_DONE) return rc;
  if (channels.size() >= kMostIndexChannels) channels.erase(channels.begin());
  channels.emplace_back(channel, std::move(read));
  values = channels.back().second.data();
  return SQLITE_OK;
}

int ArchiveStore::FineOfIndex(std::size_t coarse, const std::vector<CoarseIndexFine>*& rows) {
  CoarseIndex& index = *m_index;
  const auto found = index.fineOf.find(coarse);
  if (found != index.fineOf.end()) {
    index.fine.splice(index.fine.end(), index.fine, found->second);
    rows = &found->second->second;
    return SQLITE_OK;
  }
  const CoarseIndex::Segment& segment = index.segments[coarse];
  std::vector<CoarseIndex::Fine> read;
  Statement& fine = m_reads->fine;
  ResetOnExit reset(fine);
  fine.Bind(1, segment.firstKey);
  fine.Bind(2, segment.lastKey);
  int rc;
  while ((rc = fine.Step()) == SQLITE_ROW) {
    if (fine.Bytes(3) != archive_detail::kSummaryBytes) return SQLITE_CORRUPT;
    CoarseIndex::Fine row{fine.Int(0),
                          fine.Int(1),
                          fine.Int(2),
                          static_cast<std::uint32_t>(fine.Int(4)),
                          static_cast<std::uint32_t>(fine.Int(5)),
                          {}};
    std::memcpy(row.values.data(), fine.Blob(3), archive_detail::kSummaryBytes);
    read.push_back(row);
  }
  if (rc != SQLITE_DONE) return rc;
  while (!index.fine.empty() && index.fineRows + read.size() > kMostIndexFineRows) {
    index.fineRows -= index.fine.front().second.size();
    index.fineOf.erase(index.fine.front().first);
    index.fine.pop_front();
  }
  index.fineRows += read.size();
  index.fine.emplace_back(coarse, std::move(read));
  index.fineOf[coarse] = std::prev(index.fine.end());
  rows = &index.fine.back().second;
  return SQLITE_OK;
}

int ArchiveStore::ReadSegmentFrames(
    std::int64_t first, std::int64_t last, std::int64_t count, std::int64_t fromKey,
    std::int64_t lastKey, const std::function<void(std::int64_t, const std::uint8_t*, int)>& add) {
  Statement& frames = m_reads->frames;
  ResetOnExit reset(frames);
  if (!m_segmentCache) {
    frames.Bind(1, std::max(first, fromKey));
    frames.Bind(2, std::min(last, lastKey));
    int rc;
    while ((rc = frames.Step()) == SQLITE_ROW) {
      if (!IsArchivedFrameSize(frames.Bytes(1))) return SQLITE_CORRUPT;
      add(frames.Int(0), frames.Blob(1), frames.Bytes(1));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  const archive_detail::CachedSegment* segment = m_segmentCache->Find(first, last, count);
  archive_detail::CachedSegment read;
  if (segment == nullptr) {
    read.firstKey = first;
    read.lastKey = last;
    read.frames = count;
    read.keys.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    read.bytes.reserve(read.keys.capacity() * kArchivedFrameBytes);
    frames.Bind(1, first);
    frames.Bind(2, last);
    int rc;
    while ((rc = frames.Step()) == SQLITE_ROW) {
      const int size = frames.Bytes(1);
      if (!IsArchivedFrameSize(size)) return SQLITE_CORRUPT;
      read.keys.push_back(frames.Int(0));
      // Kept whole-sized: a frame missing its last byte with a 0 in its place.
      read.bytes.insert(read.bytes.end(), frames.Blob(1), frames.Blob(1) + size);
      read.bytes.resize(read.keys.size() * kArchivedFrameBytes);
    }
    if (rc != SQLITE_DONE) return rc;
    // A segment whose summary does not match its frames is used once, not kept.
    segment = static_cast<std::int64_t>(read.keys.size()) == count
                  ? &m_segmentCache->Keep(std::move(read))
                  : &read;
  }
  const auto begin = std::lower_bound(segment->keys.begin(), segment->keys.end(), fromKey);
  for (auto key = begin; key != segment->keys.end() && *key <= lastKey; ++key) {
    const auto index = static_cast<std::size_t>(key - segment->keys.begin());
    add(*key, segment->bytes.data() + index * kArchivedFrameBytes, kArchivedFrameBytes);
  }
  return SQLITE_OK;
}

Status ArchiveStore::LampColumns(std::int64_t fromMillis, std::int64_t toMillis, int columns,
                                 std::vector<ColumnLamps>& out) {
  Use();
  const std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : 0;
  out.assign(width, ColumnLamps{});
  fromMillis = ClampMillis(fromMillis);
  toMillis = ClampMillis(toMillis);
  if (width == 0 || toMillis <= fromMillis) return Status::Ok();
  const std::int64_t fromKey = FirstKeyOf(fromMillis);
  const std::int64_t lastKey = FirstKeyOf(toMillis) - 1;
  auto columnOfKey = [&](std::int64_t key) {
    return ColumnOf(MillisOfKey(key), fromMillis, toMillis, columns);
  };
  auto wholeColumn = [&](std::int64_t first, std::int64_t last) {
    if (first < fromKey || last > lastKey) return -1;
    const int column = columnOfKey(first);
    return column == columnOfKey(last) ? column : -1;
  };
  auto merge = [&](int column, std::uint32_t on, std::uint32_t off) {
    ColumnLamps& lamps = out[static_cast<std::size_t>(column)];
    lamps.on |= on;
    lamps.off |= off;
  };
  const auto addFrame = [&](std::int64_t key, const std::uint8_t* bytes, int size) {
    std::uint32_t on = 0, off = 0;
    archive_detail::LampsOfFrame(bytes, size, on, off);
    merge(columnOfKey(key), on, off);
  };
  auto addFine = [&](std::size_t coarse) -> int {
    const std::vector<CoarseIndex::Fine>* rows = nullptr;
    const int rc = FineOfIndex(coarse, rows);
    if (rc != SQLITE_OK) return rc;
    for (const CoarseIndex::Fine& fine : *rows) {
      const int column = wholeColumn(fine.firstKey, fine.lastKey);
      if (column >= 0) {
        merge(column, fine.lampsOn, fine.lampsOff);
      } else {
        const int read =
            ReadSegmentFrames(fine.firstKey, fine.lastKey, fine.frames, fromKey, lastKey, addFrame);
        if (read != SQLITE_OK) return read;
      }
    }
    return SQLITE_OK;
  };
  const ReadTransaction snapshot(m_db);
  int rc = FreshIndex();
  if (rc != SQLITE_OK) return Failure(rc);
  const std::vector<CoarseIndex::Segment>& segments = m_index->segments;
  auto at =
      std::partition_point(segments.begin(), segments.end(),
                           [&](const CoarseIndex::Segment& s) { return s.lastKey < fromKey; });
  for (; at != segments.end() && at->firstKey <= lastKey; ++at) {
    const int column = wholeColumn(at->firstKey, at->lastKey);
    if (column >= 0) {
      merge(column, at->lampsOn, at->lampsOff);
    } else if ((rc = addFine(static_cast<std::size_t>(at - segments.begin()))) != SQLITE_OK) {
      return Failure(rc);
    }
  }
  return Status::Ok();
}

void ArchiveStore::KeepSegmentFrames(std::size_t maxFrames) {
  m_segmentCache =
      maxFrames > 0 ? std::make_unique<archive_detail::SegmentCache>(maxFrames) : nullptr;
}

Status ArchiveStore::Info(ArchiveInfo& info) {
  Use();
  info = ArchiveInfo{};
  int rc = ReadInt(m_db, "SELECT coalesce(sum(frames), 0) FROM summary1", info.frames);
  if (rc == SQLITE_OK && info.frames > 0) {
    std::int64_t first = 0, last = 0;
    rc = ReadInt(m_db, "SELECT min(key) FROM frame", first);
    if (rc == SQLITE_OK) rc = ReadInt(m_db, "SELECT max(key) FROM frame", last);
    info.firstMillis = MillisOfKey(first);
    info.lastMillis = MillisOfKey(last);
  }
  if (rc == SQLITE_OK) rc = ReadInt(m_db, "SELECT count(*) FROM source", info.sources);
  if (rc == SQLITE_OK) rc = ReadInt(m_db, "SELECT count(*) FROM station", info.stations);
  if (rc != SQLITE_OK) return Failure(rc);
  std::error_code ec;
  for (const char* suffix : {"", "-wal"}) {
    const std::uintmax_t size = fs::file_size(m_path + suffix, ec);
    if (!ec) info.fileBytes += size;
  }
  return Status::Ok();
}

}  // namespace kestul
