// The summary segments of the archive: see archive_summaries.h.
#include "archive/archive_summaries.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_store.h"
#include "decode/frame_decoder.h"
#include "load/load_target.h"

namespace kestul::archive_detail {
namespace {

constexpr std::int64_t kGapKeys = kPassGapMillis * kKeysPerMilli;
// Frames per segment by level: index 0 is the fine level, 1 the coarse.
constexpr std::int64_t kLevelFrames[2] = {kSegmentFrames, kCoarseSegmentFrames};
const char* const kTable[2] = {"summary0", "summary1"};

// summary0 rows carry every channel's min, max and sum in `data`. summary1 rows carry none; their
// values live in summary1_block, one row per channel for each block of up to kBlockSegments coarse
// segments. Every channel's row of a block shares its first_key and last_key.
constexpr const char* kSummarySchema = R"sql(
CREATE TABLE IF NOT EXISTS summary0 (first_key INTEGER PRIMARY KEY, last_key INTEGER NOT NULL,
                                     frames INTEGER NOT NULL, data BLOB NOT NULL,
                                     lamps_on INTEGER NOT NULL DEFAULT 0,
                                     lamps_off INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS summary1 (first_key INTEGER PRIMARY KEY, last_key INTEGER NOT NULL,
                                     frames INTEGER NOT NULL,
                                     lamps_on INTEGER NOT NULL DEFAULT 0,
                                     lamps_off INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS summary1_block (channel INTEGER NOT NULL, first_key INTEGER NOT NULL,
                                           last_key INTEGER NOT NULL, data BLOB NOT NULL,
                                           PRIMARY KEY (channel, first_key)) WITHOUT ROWID;
)sql";

// Replaces every "$T" with the level's table name; searching again from the start is fine because
// the table names contain no "$T".
std::string Sql(const char* pattern, int level) {
  std::string sql = pattern;
  for (std::size_t at; (at = sql.find("$T")) != std::string::npos;)
    sql.replace(at, 2, kTable[level]);
  return sql;
}

// Two frames (or segments) of one segment: the later begins at most the gap after the earlier
// ends.
inline bool WithinGap(std::int64_t earlierKey, std::int64_t laterKey) {
  // Compares milliseconds, not keys, so frames of the same millisecond are always within the gap,
  // and a gap of exactly kPassGapMillis still counts as within.
  return MillisOfKey(laterKey) - MillisOfKey(earlierKey) <= kPassGapMillis;
}

}  // namespace

void LampsOf(const ChannelValues& values, std::uint32_t& on, std::uint32_t& off) {
  on = LampBitsOf(values);
  // Every lamp is counted as either lit or dark. Were kLampCount 3, on 0b101 would give off 0b010;
  // the shift needs kLampCount below 32.
  off = ~on & ((1u << kLampCount) - 1);
}

void LampsOfFrame(const std::uint8_t* bytes, int size, std::uint32_t& on, std::uint32_t& off) {
  const FieldSpec& field = TelemetryLayout()[kSystemsOnChannel];
  // The raw bits can be read straight from the frame only when the field is a raw field no wider
  // than the lamp mask; any other layout goes through the full decoder.
  if (field.conversion != Conversion::kRaw || field.width > kLampCount) {
    FrameBuffer buffer;
    ChannelValues values;
    DecodeArchivedBytes(bytes, size, buffer, values);
    LampsOf(values, on, off);
    return;
  }
  // The field's bits, most significant first, from bit `start` of the frame's bit text (bit 1:
  // the first bit of the command byte); a byte the frame lacks reads as 0.
  std::uint32_t value = 0;
  // field.start counts from 1 and `bit` from 0, and bits are taken from the top of each byte down.
  // With start 9 and width 3, bits 8, 9 and 10 are the top three bits of byte 1.
  for (int bit = field.start - 1; bit < field.start - 1 + field.width; ++bit) {
    const int byte = bit / 8;
    // Reading a byte past `size` as 0 matches the zero that DecodeArchivedBytes puts in place of a
    // missing last byte.
    const std::uint32_t set = byte < size ? (bytes[byte] >> (7 - bit % 8)) & 1u : 0u;
    value = value << 1 | set;
  }
  on = value;
  off = ~on & ((1u << kLampCount) - 1);
}

void SegmentStats::Add(const ChannelValues& channelValues) {
  std::uint32_t on = 0, off = 0;
  LampsOf(channelValues, on, off);
  // A builder starts the next segment by setting `frames` to 0.
  lampsOn = frames == 0 ? on : lampsOn | on;
  lampsOff = frames == 0 ? off : lampsOff | off;
  double* v = values.data();
  if (frames == 0) {
    // Each channel holds three doubles: min, max and sum. Adding 3 and then 5 gives min 3, max 5,
    // sum 8, with frames 2.
    for (int c = 0; c < kChannelCount; ++c, v += 3) v[0] = v[1] = v[2] = channelValues[c];
  } else {
    for (int c = 0; c < kChannelCount; ++c, v += 3) {
      const double x = channelValues[static_cast<std::size_t>(c)];
      v[0] = std::min(v[0], x);
      v[1] = std::max(v[1], x);
      v[2] += x;
    }
  }
  ++frames;
}

void SegmentStats::Merge(const double* other, std::int64_t otherFrames, std::uint32_t otherOn,
                         std::uint32_t otherOff) {
  // An empty segment is skipped, so it cannot overwrite the values of a segment that has none yet
  // with its own stale ones.
  if (otherFrames <= 0) return;
  lampsOn = frames == 0 ? otherOn : lampsOn | otherOn;
  lampsOff = frames == 0 ? otherOff : lampsOff | otherOff;
  if (frames == 0) {
    std::memcpy(values.data(), other, kSummaryBytes);
  } else {
    double* v = values.data();
    for (int i = 0; i < kSummaryDoubles; i += 3) {
      v[i] = std::min(v[i], other[i]);
      v[i + 1] = std::max(v[i + 1], other[i + 1]);
      v[i + 2] += other[i + 2];
    }
  }
  frames += otherFrames;
}

void DecodeArchivedBytes(const std::uint8_t* bytes, int size, FrameBuffer& buffer,
                         ChannelValues& values) {
  if (size == kArchivedFrameBytes) {
    buffer.LoadFrame(bytes, kArchivedFrameBytes);
  } else {
    // A frame archived without its last byte: a 0 in its place.
    std::uint8_t frame[kArchivedFrameBytes] = {};
    // A version-1 frame of 90 bytes is copied and zero-padded to 91; the min keeps the copy inside
    // `frame`.
    std::memcpy(frame, bytes, static_cast<std::size_t>(std::min(size, kArchivedFrameBytes)));
    buffer.LoadFrame(frame, sizeof frame);
  }
  DecodeValues(buffer, values);
}

int SummariesCurrent(sqlite3* db, bool& current) {
  std::int64_t version = 0;
  // The stored version is multiplied by 1 only when all three tables exist and by 0 otherwise. A
  // missing table or a missing meta row therefore reads as version 0, which never equals
  // kArchiveSummaryVersion.
  const int rc = ReadInt(db,
                         "SELECT coalesce((SELECT value FROM meta WHERE key = 'summary_version'), "
                         "0) * (SELECT count(*) = 3 FROM sqlite_master "
                         "WHERE name IN ('summary0', 'summary1', 'summary1_block'))",
                         version);
  // rc is returned apart from `current`, so a caller can tell a failed read from summaries that
  // are out of date.
  current = rc == SQLITE_OK && version == kArchiveSummaryVersion;
  return rc;
}

int RebuildAllSummaries(sqlite3* db) {
  // Everything happens in one transaction that takes the write lock at its start, so a failure
  // rolls back to the old summaries and tables. ROLLBACK's own result is ignored, and the first
  // failure's code is returned.
  int rc = ExecSql(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  rc = ExecSql(db,
               "DROP TABLE IF EXISTS summary0; DROP TABLE IF EXISTS summary1; "
               "DROP TABLE IF EXISTS summary1_block;");
  if (rc == SQLITE_OK) rc = ExecSql(db, kSummarySchema);
  std::int64_t first = 0, last = -1;
  if (rc == SQLITE_OK) rc = ReadInt(db, "SELECT coalesce(min(key), 0) FROM frame", first);
  if (rc == SQLITE_OK) rc = ReadInt(db, "SELECT coalesce(max(key), -1) FROM frame", last);
  // An empty frame table leaves first 0 and last -1, so no builder runs and the new tables stay
  // empty.
  if (rc == SQLITE_OK && last >= first) {
    SummaryBuilder builder;
    rc = builder.Prepare(db);
    if (rc == SQLITE_OK) rc = builder.Rebuild(first, last);
  }
  if (rc == SQLITE_OK) {
    Statement version;
    rc = version.Prepare(db,
                         "INSERT OR REPLACE INTO meta (key, value) VALUES ('summary_version', ?1)");
    if (rc == SQLITE_OK) {
      version.Bind(1, kArchiveSummaryVersion);
      rc = version.Step();
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  if (rc == SQLITE_OK) rc = ExecSql(db, "COMMIT");
  if (rc != SQLITE_OK) ExecSql(db, "ROLLBACK");
  return rc;
}

// Level 0 must come first: level 1 ORs the summary0 lamps this same walk has just written.
int AddSegmentLamps(sqlite3* db) {
  // Segments cover every frame once and come in key order, as the frames do: each level in one
  // walk beside what it is made of.
  int rc = ExecSql(db,
                   "ALTER TABLE summary0 ADD COLUMN lamps_on INTEGER NOT NULL DEFAULT 0; "
                   "ALTER TABLE summary0 ADD COLUMN lamps_off INTEGER NOT NULL DEFAULT 0; "
                   "ALTER TABLE summary1 ADD COLUMN lamps_on INTEGER NOT NULL DEFAULT 0; "
                   "ALTER TABLE summary1 ADD COLUMN lamps_off INTEGER NOT NULL DEFAULT 0;");
  if (rc != SQLITE_OK) return rc;
  FrameBuffer buffer;
  ChannelValues values;
  for (int level = 0; level < 2; ++level) {
    Statement segments, parts, update;
    rc = segments.Prepare(db, Sql("SELECT first_key, last_key FROM $T ORDER BY first_key", level));
    if (rc == SQLITE_OK) {
      rc = parts.Prepare(db, level == 0 ? "SELECT key, raw FROM frame ORDER BY key"
                                        : "SELECT first_key, lamps_on, lamps_off FROM summary0 "
                                          "ORDER BY first_key");
    }
    if (rc == SQLITE_OK) {
      rc = update.Prepare(
          db, Sql("UPDATE $T SET lamps_on = ?2, lamps_off = ?3 WHERE first_key = ?1", level));
    }
    if (rc != SQLITE_OK) return rc;
    // `part` carries over from one segment to the next: the row that ended one segment's walk,
    // with a key above its last_key, is the first one looked at for the next segment.
    int part = parts.Step();
    while ((rc = segments.Step()) == SQLITE_ROW) {
      const std::int64_t first = segments.Int(0), last = segments.Int(1);
      std::uint32_t on = 0, off = 0;
      for (; part == SQLITE_ROW && parts.Int(0) <= last; part = parts.Step()) {
        if (parts.Int(0) < first) continue;
        if (level == 0) {
          // A raw blob of any length other than an archived frame's stops the walk with
          // SQLITE_CORRUPT rather than being decoded.
          if (!IsArchivedFrameSize(parts.Bytes(1))) return SQLITE_CORRUPT;
          DecodeArchivedBytes(parts.Blob(1), parts.Bytes(1), buffer, values);
          std::uint32_t frameOn = 0, frameOff = 0;
          LampsOf(values, frameOn, frameOff);
          on |= frameOn;
          off |= frameOff;
        } else {
          on |= static_cast<std::uint32_t>(parts.Int(1));
          off |= static_cast<std::uint32_t>(parts.Int(2));
        }
      }
      // The walk over parts can end by failure as well as by SQLITE_DONE; only the failure is
      // passed up.
      if (part != SQLITE_ROW && part != SQLITE_DONE) return part;
      ResetOnExit reset(update);
      update.Bind(1, first);
      update.Bind(2, static_cast<std::int64_t>(on));
      update.Bind(3, static_cast<std::int64_t>(off));
      const int done = update.Step();
      if (done != SQLITE_DONE) return done;
    }
    if (rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

int SummaryBuilder::Prepare(sqlite3* db) {
  for (int level = 0; level < 2; ++level) {
    int rc = m_before[level].Prepare(
        db, Sql("SELECT first_key, last_key, frames FROM $T WHERE first_key <= ?1 "
                "ORDER BY first_key DESC LIMIT 1",
                level));
    if (rc == SQLITE_OK) {
      rc = m_after[level].Prepare(
          db, Sql("SELECT first_key, last_key, frames FROM $T WHERE first_key > ?1 "
                  "ORDER BY first_key LIMIT 1",
                  level));
    }
    if (rc == SQLITE_OK) {
      rc = m_spanEnd[level].Prepare(
          db, Sql("SELECT max(last_key) FROM $T WHERE first_key BETWEEN ?1 AND ?2", level));
    }
    if (rc == SQLITE_OK) {
      rc = m_delete[level].Prepare(db,
                                   Sql("DELETE FROM $T WHERE first_key BETWEEN ?1 AND ?2", level));
    }
    if (rc == SQLITE_OK) {
      // The level-1 insert skips ?4 but keeps ?5 and ?6 numbered as on level 0, so Insert binds
      // the lamps alike on both levels and the data blob only on level 0.
      rc = m_insert[level].Prepare(
          db, level == 0
                  ? "INSERT INTO summary0 (first_key, last_key, frames, data, lamps_on, lamps_off) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                  : "INSERT INTO summary1 (first_key, last_key, frames, lamps_on, lamps_off) "
                    "VALUES (?1, ?2, ?3, ?5, ?6)");
    }
    if (rc != SQLITE_OK) return rc;
  }
  const struct {
    Statement* statement;
    const char* sql;
  } blocks[] = {
      {&m_blockBefore,
       "SELECT first_key, last_key, length(data) FROM summary1_block WHERE channel = 0 AND "
       "first_key <= ?1 ORDER BY first_key DESC LIMIT 1"},
      {&m_blockAfter,
       "SELECT first_key, last_key, length(data) FROM summary1_block WHERE channel = 0 AND "
       "first_key > ?1 ORDER BY first_key LIMIT 1"},
      {&m_blockSpanEnd,
       "SELECT max(last_key) FROM summary1_block WHERE channel = 0 AND first_key BETWEEN ?1 AND "
       "?2"},
      {&m_blockDelete,
       "DELETE FROM summary1_block WHERE channel = ?3 AND first_key BETWEEN ?1 AND ?2"},
      {&m_blockInsert,
       "INSERT INTO summary1_block (channel, first_key, last_key, data) VALUES (?1, ?2, ?3, ?4)"},
  };
  for (const auto& b : blocks) {
    const int rc = b.statement->Prepare(db, b.sql);
    if (rc != SQLITE_OK) return rc;
  }
  m_block.resize(static_cast<std::size_t>(kBlockSegments) * kSummaryDoubles);
  int rc =
      m_frames.Prepare(db, "SELECT key, raw FROM frame WHERE key BETWEEN ?1 AND ?2 ORDER BY key");
  if (rc == SQLITE_OK) {
    rc = m_fine.Prepare(db,
                        "SELECT first_key, last_key, frames, data, lamps_on, lamps_off FROM "
                        "summary0 WHERE first_key BETWEEN ?1 AND ?2 ORDER BY first_key");
  }
  return rc;
}

int SummaryBuilder::Insert(int level, std::int64_t first, std::int64_t last,
                           const SegmentStats& stats) {
  Statement& insert = m_insert[level];
  ResetOnExit reset(insert);
  insert.Bind(1, first);
  insert.Bind(2, last);
  insert.Bind(3, stats.frames);
  if (level == 0) insert.BindBlob(4, stats.values.data(), kSummaryBytes);
  insert.Bind(5, static_cast<std::int64_t>(stats.lampsOn));
  insert.Bind(6, static_cast<std::int64_t>(stats.lampsOff));
  const int rc = insert.Step();
  if (rc != SQLITE_DONE) return rc;
  if (level == 0) return SQLITE_OK;
  // A coarse segment is also appended to the block being built; the block is written once it holds
  // kBlockSegments segments.
  if (m_blockSegments == 0) m_blockFirst = first;
  m_blockLast = last;
  std::memcpy(m_block.data() + static_cast<std::size_t>(m_blockSegments) * kSummaryDoubles,
              stats.values.data(), kSummaryBytes);
  return ++m_blockSegments == kBlockSegments ? FlushBlock() : SQLITE_OK;
}

// The block being built, one row per channel.
int SummaryBuilder::FlushBlock() {
  // m_block holds each segment's values one after another, all channels in turn; each block row
  // needs one channel's triple from every segment. Channel c of segment s lies at s *
  // kSummaryDoubles + 3c and goes to values[3s].
  if (m_blockSegments == 0) return SQLITE_OK;
  double values[kBlockSegments * 3];
  for (int c = 0; c < kChannelCount; ++c) {
    for (int s = 0; s < m_blockSegments; ++s) {
      std::memcpy(values + 3 * s,
                  m_block.data() + static_cast<std::size_t>(s) * kSummaryDoubles + 3 * c,
                  kChannelSummaryBytes);
    }
    ResetOnExit reset(m_blockInsert);
    m_blockInsert.Bind(1, c);
    m_blockInsert.Bind(2, m_blockFirst);
    m_blockInsert.Bind(3, m_blockLast);
    // The blob of a short block is shorter than a full one; RebuildLevel reads that length to find
    // blocks it must fill up.
    m_blockInsert.BindBlob(4, values, m_blockSegments * kChannelSummaryBytes);
    const int rc = m_blockInsert.Step();
    if (rc != SQLITE_DONE) return rc;
  }
  m_blockSegments = 0;
  return SQLITE_OK;
}

// Widens [firstKey, lastKey] to whole segments of the level (and a short neighbour within the
// gap on either side), deletes them and builds them anew: level 0 from the frames, level 1
// from the level-0 segments. The widened range is left in firstKey, lastKey.
int SummaryBuilder::RebuildLevel(int level, std::int64_t& firstKey, std::int64_t& lastKey) {
  const std::int64_t limit = kLevelFrames[level];
  {
    Statement& before = m_before[level];
    ResetOnExit reset(before);
    before.Bind(1, firstKey);
    int rc = before.Step();
    if (rc == SQLITE_ROW) {
      const std::int64_t segFirst = before.Int(0), segLast = before.Int(1);
      // The segment before is taken in when it overlaps the range, or when it has fewer than
      // `limit` frames and ends within the gap, so that new frames can join it. With limit 64, a
      // 10-frame segment ending a moment before firstKey is rebuilt with the new frames.
      if (segLast >= firstKey || (before.Int(2) < limit && WithinGap(segLast, firstKey))) {
        firstKey = segFirst;
        lastKey = std::max(lastKey, segLast);
      }
    } else if (rc != SQLITE_DONE) {
      return rc;
    }
  }
  {
    Statement& spanEnd = m_spanEnd[level];
    ResetOnExit reset(spanEnd);
    spanEnd.Bind(1, firstKey);
    spanEnd.Bind(2, lastKey);
    const int rc = spanEnd.Step();
    if (rc != SQLITE_ROW) return rc;
    // Segments that begin inside the range may end past lastKey; they are deleted whole, so the
    // range must reach their ends.
    if (!spanEnd.IsNull(0)) lastKey = std::max(lastKey, spanEnd.Int(0));
  }
  {
    Statement& after = m_after[level];
    ResetOnExit reset(after);
    after.Bind(1, lastKey);
    const int rc = after.Step();
    if (rc == SQLITE_ROW) {
      // A full segment after the range is left alone; a short one within the gap is taken in so it
      // can merge.
      if (after.Int(2) < limit && WithinGap(lastKey, after.Int(0))) lastKey = after.Int(1);
    } else if (rc != SQLITE_DONE) {
      return rc;
    }
  }
  // Blocks are deleted whole and rebuilt from an empty m_block, so the range must begin at a
  // block's first key.
  if (level == 1) {
    // Whole blocks too: a block is rebuilt with all its segments.
    {
      ResetOnExit reset(m_blockBefore);
      m_blockBefore.Bind(1, firstKey);
      const int rc = m_blockBefore.Step();
      if (rc == SQLITE_ROW) {
        // A block cut short is filled up with what follows it.
        if (m_blockBefore.Int(1) >= firstKey ||
            m_blockBefore.Int(2) < kBlockSegments * kChannelSummaryBytes) {
          firstKey = m_blockBefore.Int(0);
          lastKey = std::max(lastKey, m_blockBefore.Int(1));
        }
      } else if (rc != SQLITE_DONE) {
        return rc;
      }
    }
    {
      ResetOnExit reset(m_blockSpanEnd);
      m_blockSpanEnd.Bind(1, firstKey);
      m_blockSpanEnd.Bind(2, lastKey);
      const int rc = m_blockSpanEnd.Step();
      if (rc != SQLITE_ROW) return rc;
      if (!m_blockSpanEnd.IsNull(0)) lastKey = std::max(lastKey, m_blockSpanEnd.Int(0));
    }
    {
      ResetOnExit reset(m_blockAfter);
      m_blockAfter.Bind(1, lastKey);
      const int rc = m_blockAfter.Step();
      if (rc == SQLITE_ROW) {
        // Only a short block after the range is taken in; a full one stays as it is.
        if (m_blockAfter.Int(2) < kBlockSegments * kChannelSummaryBytes) {
          lastKey = std::max(lastKey, m_blockAfter.Int(1));
        }
      } else if (rc != SQLITE_DONE) {
        return rc;
      }
    }
    // m_blockDelete filters on one channel (?3), so the delete runs once for each channel.
    for (int c = 0; c < kChannelCount; ++c) {
      ResetOnExit reset(m_blockDelete);
      m_blockDelete.Bind(1, firstKey);
      m_blockDelete.Bind(2, lastKey);
      m_blockDelete.Bind(3, c);
      const int rc = m_blockDelete.Step();
      if (rc != SQLITE_DONE) return rc;
    }
    // Throws away any block half-built before, so the rebuilt blocks start exactly at firstKey.
    m_blockSegments = 0;
  }
  {
    Statement& remove = m_delete[level];
    ResetOnExit reset(remove);
    remove.Bind(1, firstKey);
    remove.Bind(2, lastKey);
    const int rc = remove.Step();
    if (rc != SQLITE_DONE) return rc;
  }

  // Level 0 reads the frames, and level 1 reads the summary0 rows just rebuilt over a range at
  // least as wide as this one.
  Statement& source = level == 0 ? m_frames : m_fine;
  ResetOnExit reset(source);
  source.Bind(1, firstKey);
  source.Bind(2, lastKey);
  SegmentStats stats;
  std::int64_t segFirst = 0, segLast = 0;
  ChannelValues values;
  int rc;
  while ((rc = source.Step()) == SQLITE_ROW) {
    const std::int64_t first = source.Int(0);
    const std::int64_t last = level == 0 ? first : source.Int(1);
    const std::int64_t frames = level == 0 ? 1 : source.Int(2);
    // The open segment is closed when the next frame or fine segment would push it past `limit`,
    // or when it begins more than the gap after the segment's end. At level 1, fine segments go in
    // whole, so with 64 frames each a coarse segment holds at most 64 of them.
    if (stats.frames > 0 && (stats.frames + frames > limit || !WithinGap(segLast, first))) {
      if ((rc = Insert(level, segFirst, segLast, stats)) != SQLITE_OK) return rc;
      stats.frames = 0;
    }
    if (stats.frames == 0) segFirst = first;
    segLast = last;
    if (level == 0) {
      if (!IsArchivedFrameSize(source.Bytes(1))) return SQLITE_CORRUPT;
      DecodeArchivedBytes(source.Blob(1), source.Bytes(1), m_buffer, values);
      stats.Add(values);
    } else {
      // A fine row whose data is not exactly one full summary is refused as corrupt rather than
      // merged.
      if (source.Bytes(3) != kSummaryBytes) return SQLITE_CORRUPT;
      double data[kSummaryDoubles];
      std::memcpy(data, source.Blob(3), kSummaryBytes);
      stats.Merge(data, frames, static_cast<std::uint32_t>(source.Int(4)),
                  static_cast<std::uint32_t>(source.Int(5)));
    }
  }
  if (rc != SQLITE_DONE) return rc;
  // The last open segment is stored too. At level 1 the leftover partial block is written short,
  // and the next rebuild that reaches it widens over it.
  if (stats.frames > 0 && (rc = Insert(level, segFirst, segLast, stats)) != SQLITE_OK) return rc;
  return level == 1 ? FlushBlock() : SQLITE_OK;
}

int SummaryBuilder::Rebuild(std::int64_t firstKey, std::int64_t lastKey) {
  // The range as widened by level 0 is passed on to level 1, so the coarse rebuild covers every
  // fine segment that changed.
  const int rc = RebuildLevel(0, firstKey, lastKey);
  if (rc != SQLITE_OK) return rc;
  return RebuildLevel(1, firstKey, lastKey);
}

}  // namespace kestul::archive_detail
