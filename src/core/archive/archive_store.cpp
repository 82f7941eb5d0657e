// The mission archive's file, its schema and its reading side: see archive_store.h.
#include "archive/archive_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "archive/archive_summaries.h"
#include "archive/segment_cache.h"
#include "archive/sqlite_statement.h"
#include "intake/kiss_reader.h"

namespace kestul {

using archive_detail::DecodeArchivedBytes;
using archive_detail::FirstKeyOf;
using archive_detail::MillisOfKey;
using archive_detail::ResetOnExit;
using archive_detail::SegmentStats;
using archive_detail::Statement;

namespace {

namespace fs = std::filesystem;

// Page size of a new archive: the summary rows (about 1.1 KiB) fill 8 KiB pages well.
constexpr int kPageSize = 8192;
// Page cache of a connection, in KiB (SQLite's negative form).
constexpr int kCacheKib = 16384;

constexpr const char* kSchema = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;
-- key = time in ms * 1024 + a tie-breaker for different frames of the same millisecond.
-- origin: the set of sources and stations that brought the frame (table origin).
CREATE TABLE frame (key INTEGER PRIMARY KEY, raw BLOB NOT NULL, origin INTEGER NOT NULL);
-- A file by its content (kind, size, hash), or one live connection (hash NULL).
-- complete: every frame of the file is archived, so reading it again adds nothing.
CREATE TABLE source (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, size INTEGER,
                     hash INTEGER, complete INTEGER NOT NULL DEFAULT 0,
                     added_ms INTEGER NOT NULL);
CREATE UNIQUE INDEX source_content ON source (kind, size, hash) WHERE hash IS NOT NULL;
CREATE TABLE source_name (source INTEGER NOT NULL, name TEXT NOT NULL,
                          PRIMARY KEY (source, name)) WITHOUT ROWID;
CREATE TABLE station (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
-- A set of sources and stations, shared by every frame that came through exactly those.
-- members: "s1 s4|t2" (source and station ids, ascending), the set's one spelling.
CREATE TABLE origin (id INTEGER PRIMARY KEY, members TEXT NOT NULL UNIQUE);
CREATE TABLE origin_source (origin INTEGER NOT NULL, source INTEGER NOT NULL,
                            PRIMARY KEY (origin, source)) WITHOUT ROWID;
CREATE TABLE origin_station (origin INTEGER NOT NULL, station INTEGER NOT NULL,
                             PRIMARY KEY (origin, station)) WITHOUT ROWID;
)sql";

constexpr const char* kSummarySchema = R"sql(
CREATE TABLE IF NOT EXISTS summary0 (first_key INTEGER PRIMARY KEY, last_key INTEGER NOT NULL,
                                     frames INTEGER NOT NULL, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS summary1 (first_key INTEGER PRIMARY KEY, last_key INTEGER NOT NULL,
                                     frames INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS summary1_block (channel INTEGER NOT NULL, first_key INTEGER NOT NULL,
                                           last_key INTEGER NOT NULL, data BLOB NOT NULL,
                                           PRIMARY KEY (channel, first_key)) WITHOUT ROWID;
)sql";

std::int64_t ClampMillis(std::int64_t t) {
  return std::clamp(t, kArchiveFirstMillis, kArchiveLastMillis + 1);
}

std::string Describe(sqlite3* db, int code) {
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return "locked by another program";
  if (primary == SQLITE_NOTADB) return "not an SQLite database";
  if (primary == SQLITE_CORRUPT) return "damaged (" + std::string(sqlite3_errmsg(db)) + ")";
  if (primary == SQLITE_FULL) return "disk full";
  // The connection's message only when it belongs to this failure.
  if (db && sqlite3_extended_errcode(db) == code) return sqlite3_errmsg(db);
  return sqlite3_errstr(code) + std::string(" (") + std::to_string(code) + ")";
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int ReadInt(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement statement;
  int rc = statement.Prepare(db, sql);
  if (rc != SQLITE_OK) return rc;
  rc = statement.Step();
  if (rc == SQLITE_ROW) {
    value = statement.Int(0);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// True when the first bytes of the file are those of an SQLite database (or it is empty).
bool LooksLikeSqlite(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  in.read(header, sizeof header);
  if (in.gcount() == 0) return true;
  return in.gcount() == 16 && std::memcmp(header, "SQLite format 3", 16) == 0;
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
  std::uint8_t bytes[kArchivedFrameBytes + 1];
  std::memcpy(bytes, frame.bytes, kArchivedFrameBytes);
  bytes[kArchivedFrameBytes] = 0;
  buffer.LoadFrame(bytes, sizeof bytes);
  // Whole seconds, counted down for times before 1970.
  const std::int64_t t = frame.utcMillis;
  buffer.SetTimestampLabel(UtcLabelFromSeconds(t >= 0 ? t / 1000 : -((999 - t) / 1000)));
}

struct ArchiveStore::Reads {
  Statement frames;       // key, raw in a key range
  Statement blockBefore;  // the block of coarse segments that begins at or before a key
  Statement coarse;       // coarse segments from a key to a key
  Statement fine;         // fine segments from a key to a key
};

ArchiveStore::ArchiveStore(std::string path, sqlite3* db, const ArchiveOptions& options)
    : m_path(std::move(path)), m_db(db), m_options(options), m_reads(std::make_unique<Reads>()) {}

ArchiveStore::~ArchiveStore() {
  m_reads.reset();
  m_segmentCache.reset();
  sqlite3_close_v2(m_db);
}

Status ArchiveStore::Failure(int code) const {
  return Status::Failure(m_path + ": " + Describe(m_db, code));
}

std::unique_ptr<ArchiveStore> ArchiveStore::Open(const std::string& path, Status& status,
                                                 const ArchiveOptions& options) {
  auto fail = [&](const std::string& reason) {
    status = Status::Failure(path + ": " + reason);
    return nullptr;
  };
  if (path.empty()) return fail("no archive path");
  std::error_code ec;
  const fs::file_status fileStatus = fs::status(path, ec);
  if (fs::exists(fileStatus)) {
    if (!fs::is_regular_file(fileStatus)) return fail("not a file");
    if (!LooksLikeSqlite(path)) return fail("not an SQLite database");
  } else {
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
      fs::create_directories(folder, ec);
      if (ec) return fail("cannot create the folder " + folder.string() + ": " + ec.message());
    }
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<ArchiveStore> store(new ArchiveStore(path, db, options));
  if (rc != SQLITE_OK) return fail(Describe(db, rc));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, options.busyTimeoutMs);

  std::int64_t version = 0;
  if ((rc = ReadInt(db, "PRAGMA user_version", version)) != SQLITE_OK)
    return fail(Describe(db, rc));
  if (version > kArchiveSchemaVersion) {
    return fail("archive version " + std::to_string(version) + " is newer than this program's (" +
                std::to_string(kArchiveSchemaVersion) + "); use a newer kestul");
  }
  if (version < 0) return fail("not a mission archive (version " + std::to_string(version) + ")");
  if (version == 0) {
    std::int64_t tables = 0;
    if ((rc = ReadInt(db, "SELECT count(*) FROM sqlite_master", tables)) != SQLITE_OK) {
      return fail(Describe(db, rc));
    }
    if (tables > 0) return fail("not a mission archive (a database of another program)");
    // A new file: the page size goes before anything is written.
    if (tables == 0) {
      Exec(db, ("PRAGMA page_size=" + std::to_string(kPageSize)).c_str());
    }
  }
  if ((rc = Exec(db, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return fail(Describe(db, rc));
  Exec(db, "PRAGMA synchronous=NORMAL");
  Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKib)).c_str());

  // Schema and migrations, under the write lock; another program may have done it meanwhile.
  if (version < kArchiveSchemaVersion) {
    if ((rc = Exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return fail(Describe(db, rc));
    rc = ReadInt(db, "PRAGMA user_version", version);
    if (rc == SQLITE_OK && version == 0) rc = Exec(db, kSchema);
    // Later versions add their steps here, each from the version before.
    if (rc == SQLITE_OK && version < kArchiveSchemaVersion) {
      rc = Exec(db, ("PRAGMA user_version=" + std::to_string(kArchiveSchemaVersion)).c_str());
    }
    if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
      Exec(db, "ROLLBACK");
      return fail(Describe(db, rc));
    }
  }

  // Summaries: derived, so rebuilt whenever they are missing or of another version.
  std::int64_t summaryVersion = 0;
  rc = ReadInt(db,
               "SELECT coalesce((SELECT value FROM meta WHERE key = 'summary_version'), 0) * "
               "(SELECT count(*) = 3 FROM sqlite_master "
               "WHERE name IN ('summary0', 'summary1', 'summary1_block'))",
               summaryVersion);
  if (rc != SQLITE_OK) return fail(Describe(db, rc));
  if (summaryVersion != kArchiveSummaryVersion) {
    Status rebuilt = store->RebuildSummaries();
    if (!rebuilt) {
      status = rebuilt;
      return nullptr;
    }
  }
  Status prepared = store->Prepare();
  if (!prepared) {
    status = prepared;
    return nullptr;
  }
  status = Status::Ok();
  return store;
}

Status ArchiveStore::Prepare() {
  int rc = m_reads->frames.Prepare(
      m_db, "SELECT key, raw FROM frame WHERE key BETWEEN ?1 AND ?2 ORDER BY key");
  if (rc == SQLITE_OK) {
    rc = m_reads->blockBefore.Prepare(m_db,
                                      "SELECT first_key FROM summary1_block WHERE channel = 0 AND "
                                      "first_key <= ?1 ORDER BY first_key DESC LIMIT 1");
  }
  if (rc == SQLITE_OK) {
    rc = m_reads->coarse.Prepare(m_db,
                                 "SELECT first_key, last_key, frames FROM summary1 "
                                 "WHERE first_key BETWEEN ?1 AND ?2 ORDER BY first_key");
  }
  if (rc == SQLITE_OK) {
    rc = m_reads->fine.Prepare(m_db,
                               "SELECT first_key, last_key, frames, data FROM summary0 "
                               "WHERE first_key BETWEEN ?1 AND ?2 ORDER BY first_key");
  }
  return rc == SQLITE_OK ? Status::Ok() : Failure(rc);
}

Status ArchiveStore::RebuildSummaries() {
  int rc = Exec(m_db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return Failure(rc);
  rc = Exec(m_db,
            "DROP TABLE IF EXISTS summary0; DROP TABLE IF EXISTS summary1; "
            "DROP TABLE IF EXISTS summary1_block;");
  if (rc == SQLITE_OK) rc = Exec(m_db, kSummarySchema);
  std::int64_t first = 0, last = -1;
  if (rc == SQLITE_OK) rc = ReadInt(m_db, "SELECT coalesce(min(key), 0) FROM frame", first);
  if (rc == SQLITE_OK) rc = ReadInt(m_db, "SELECT coalesce(max(key), -1) FROM frame", last);
  if (rc == SQLITE_OK && last >= first) {
    archive_detail::SummaryBuilder builder;
    rc = builder.Prepare(m_db);
    if (rc == SQLITE_OK) rc = builder.Rebuild(first, last);
  }
  if (rc == SQLITE_OK) {
    Statement version;
    rc = version.Prepare(m_db,
                         "INSERT OR REPLACE INTO meta (key, value) VALUES ('summary_version', ?1)");
    if (rc == SQLITE_OK) {
      version.Bind(1, kArchiveSummaryVersion);
      rc = version.Step();
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK) rc = Exec(m_db, "COMMIT");
  if (rc != SQLITE_OK) {
    Status failure = Failure(rc);
    Exec(m_db, "ROLLBACK");
    return failure;
  }
  return Status::Ok();
}

Status ArchiveStore::ForEachFrame(std::int64_t fromMillis, std::int64_t toMillis,
                                  const std::function<bool(const ArchivedFrame&)>& visit) {
  fromMillis = ClampMillis(fromMillis);
  toMillis = ClampMillis(toMillis);
  if (toMillis <= fromMillis) return Status::Ok();
  Statement& frames = m_reads->frames;
  ResetOnExit reset(frames);
  frames.Bind(1, FirstKeyOf(fromMillis));
  frames.Bind(2, FirstKeyOf(toMillis) - 1);
  int rc;
  ArchivedFrame frame;
  while ((rc = frames.Step()) == SQLITE_ROW) {
    if (frames.Bytes(1) != kArchivedFrameBytes) return Failure(SQLITE_CORRUPT);
    frame.utcMillis = MillisOfKey(frames.Int(0));
    frame.bytes = frames.Blob(1);
    if (!visit(frame)) return Status::Ok();
  }
  return rc == SQLITE_DONE ? Status::Ok() : Failure(rc);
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
  return ForEachFrame(fromMillis, toMillis, [&](const ArchivedFrame& frame) {
    DecodeArchivedBytes(frame.bytes, buffer, values);
    return visit(frame.utcMillis, values[index]);
  });
}

Status ArchiveStore::ColumnSummary(const std::vector<int>& channels, std::int64_t fromMillis,
                                   std::int64_t toMillis, int columns,
                                   std::vector<ColumnStats>& out, ColumnDetail detail) {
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
  auto addFrame = [&](std::int64_t key, const std::uint8_t* bytes) {
    DecodeArchivedBytes(bytes, buffer, values);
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
  // The frames of the fine segment [first, last] of `count` frames that lie in the range:
  // from the segment cache when it is kept, else from the database.
  auto addFrames = [&](std::int64_t first, std::int64_t last, std::int64_t count) -> int {
    Statement& frames = m_reads->frames;
    ResetOnExit reset(frames);
    if (!m_segmentCache) {
      frames.Bind(1, std::max(first, fromKey));
      frames.Bind(2, std::min(last, lastKey));
      int rc;
      while ((rc = frames.Step()) == SQLITE_ROW) {
        if (frames.Bytes(1) != kArchivedFrameBytes) return SQLITE_CORRUPT;
        addFrame(frames.Int(0), frames.Blob(1));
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
        if (frames.Bytes(1) != kArchivedFrameBytes) return SQLITE_CORRUPT;
        read.keys.push_back(frames.Int(0));
        read.bytes.insert(read.bytes.end(), frames.Blob(1), frames.Blob(1) + kArchivedFrameBytes);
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
      addFrame(*key, segment->bytes.data() + index * kArchivedFrameBytes);
    }
    return SQLITE_OK;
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
  auto addFine = [&](std::int64_t first, std::int64_t last) -> int {
    Statement& fine = m_reads->fine;
    ResetOnExit reset(fine);
    fine.Bind(1, first);
    fine.Bind(2, last);
    int rc;
    while ((rc = fine.Step()) == SQLITE_ROW) {
      if (fine.Bytes(3) != archive_detail::kSummaryBytes) return SQLITE_CORRUPT;
      const std::int64_t segFirst = fine.Int(0), segLast = fine.Int(1);
      const int column = wholeColumn(segFirst, segLast);
      if (column >= 0) {
        for (std::size_t k = 0; k < channels.size(); ++k) {
          mergeChannel(k, column, fine.Blob(3) + 24 * channels[k], fine.Int(2), segFirst, segLast);
        }
      } else if (detail == ColumnDetail::kSummariesOnly && segFirst >= fromKey &&
                 segLast <= lastKey && columnOfKey(segLast) - columnOfKey(segFirst) < fine.Int(2)) {
        spreadFine(fine.Blob(3), fine.Int(2), segFirst, segLast);
      } else if ((rc = addFrames(segFirst, segLast, fine.Int(2))) != SQLITE_OK) {
        return rc;
      }
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  };

  // Coarse segments from the start of the block that holds the range's first key, each with
  // its values from the blocks of the channels asked for, read side by side.
  std::int64_t start = fromKey;
  {
    Statement& before = m_reads->blockBefore;
    ResetOnExit reset(before);
    before.Bind(1, fromKey);
    const int rc = before.Step();
    if (rc == SQLITE_ROW) {
      start = before.Int(0);
    } else if (rc != SQLITE_DONE) {
      return Failure(rc);
    }
  }
  struct BlockCursor {
    Statement rows;
    std::vector<std::uint8_t> data;  // the current block's values
    std::size_t next = 0;            // its next segment
    bool hasRow = false;             // `rows` stands on the following block
  };
  std::vector<BlockCursor> blocks(channels.size());
  for (std::size_t k = 0; k < channels.size(); ++k) {
    BlockCursor& cursor = blocks[k];
    int rc = cursor.rows.Prepare(m_db,
                                 "SELECT first_key, data FROM summary1_block WHERE channel = ?1 "
                                 "AND first_key BETWEEN ?2 AND ?3 ORDER BY first_key");
    if (rc != SQLITE_OK) return Failure(rc);
    cursor.rows.Bind(1, channels[k]);
    cursor.rows.Bind(2, start);
    cursor.rows.Bind(3, lastKey);
    rc = cursor.rows.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(rc);
    cursor.hasRow = rc == SQLITE_ROW;
  }
  std::vector<const std::uint8_t*> segmentValues(channels.size());
  Statement& coarse = m_reads->coarse;
  ResetOnExit reset(coarse);
  coarse.Bind(1, start);
  coarse.Bind(2, lastKey);
  int rc;
  while ((rc = coarse.Step()) == SQLITE_ROW) {
    const std::int64_t segFirst = coarse.Int(0), segLast = coarse.Int(1);
    for (std::size_t k = 0; k < channels.size(); ++k) {
      BlockCursor& cursor = blocks[k];
      if (cursor.hasRow && cursor.rows.Int(0) == segFirst) {
        const std::uint8_t* blob = cursor.rows.Blob(1);
        cursor.data.assign(blob, blob + cursor.rows.Bytes(1));
        cursor.next = 0;
        const int step = cursor.rows.Step();
        if (step != SQLITE_ROW && step != SQLITE_DONE) return Failure(step);
        cursor.hasRow = step == SQLITE_ROW;
      }
      if ((cursor.next + 1) * archive_detail::kChannelSummaryBytes > cursor.data.size()) {
        return Failure(SQLITE_CORRUPT);
      }
      segmentValues[k] = cursor.data.data() + cursor.next++ * archive_detail::kChannelSummaryBytes;
    }
    if (segLast < fromKey) continue;
    const int column = wholeColumn(segFirst, segLast);
    if (column >= 0) {
      for (std::size_t k = 0; k < channels.size(); ++k) {
        mergeChannel(k, column, segmentValues[k], coarse.Int(2), segFirst, segLast);
      }
    } else if ((rc = addFine(segFirst, segLast)) != SQLITE_OK) {
      return Failure(rc);
    }
  }
  for (BlockCursor& cursor : blocks) cursor.rows.Reset();
  return rc == SQLITE_DONE ? Status::Ok() : Failure(rc);
}

void ArchiveStore::KeepSegmentFrames(std::size_t maxFrames) {
  m_segmentCache =
      maxFrames > 0 ? std::make_unique<archive_detail::SegmentCache>(maxFrames) : nullptr;
}

Status ArchiveStore::Info(ArchiveInfo& info) {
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
