// The summary segments of the archive: see archive_summaries.h.
#include "archive/archive_summaries.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_store.h"
#include "decode/frame_decoder.h"

namespace kestul::archive_detail {
namespace {

constexpr std::int64_t kGapKeys = kSegmentGapMillis * kKeysPerMilli;
constexpr std::int64_t kLevelFrames[2] = {kSegmentFrames, kCoarseSegmentFrames};
const char* const kTable[2] = {"summary0", "summary1"};

std::string Sql(const char* pattern, int level) {
  std::string sql = pattern;
  for (std::size_t at; (at = sql.find("$T")) != std::string::npos;)
    sql.replace(at, 2, kTable[level]);
  return sql;
}

// Two frames (or segments) of one segment: the later begins at most the gap after the earlier
// ends.
inline bool WithinGap(std::int64_t earlierKey, std::int64_t laterKey) {
  return MillisOfKey(laterKey) - MillisOfKey(earlierKey) <= kSegmentGapMillis;
}

}  // namespace

void SegmentStats::Add(const ChannelValues& channelValues) {
  double* v = values.data();
  if (frames == 0) {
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

void SegmentStats::Merge(const double* other, std::int64_t otherFrames) {
  if (otherFrames <= 0) return;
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

void DecodeArchivedBytes(const std::uint8_t* bytes, FrameBuffer& buffer, ChannelValues& values) {
  // LoadFrame keeps all but the last byte handed to it.
  std::uint8_t frame[kArchivedFrameBytes + 1];
  std::memcpy(frame, bytes, kArchivedFrameBytes);
  frame[kArchivedFrameBytes] = 0;
  buffer.LoadFrame(frame, sizeof frame);
  DecodeValues(buffer, values);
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
      rc = m_insert[level].Prepare(
          db,
          Sql("INSERT INTO $T (first_key, last_key, frames, data) VALUES (?1, ?2, ?3, ?4)", level));
    }
    if (rc != SQLITE_OK) return rc;
  }
  int rc =
      m_frames.Prepare(db, "SELECT key, raw FROM frame WHERE key BETWEEN ?1 AND ?2 ORDER BY key");
  if (rc == SQLITE_OK) {
    rc = m_fine.Prepare(db,
                        "SELECT first_key, last_key, frames, data FROM summary0 "
                        "WHERE first_key BETWEEN ?1 AND ?2 ORDER BY first_key");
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
  insert.BindBlob(4, stats.values.data(), kSummaryBytes);
  const int rc = insert.Step();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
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
    if (!spanEnd.IsNull(0)) lastKey = std::max(lastKey, spanEnd.Int(0));
  }
  {
    Statement& after = m_after[level];
    ResetOnExit reset(after);
    after.Bind(1, lastKey);
    const int rc = after.Step();
    if (rc == SQLITE_ROW) {
      if (after.Int(2) < limit && WithinGap(lastKey, after.Int(0))) lastKey = after.Int(1);
    } else if (rc != SQLITE_DONE) {
      return rc;
    }
  }
  {
    Statement& remove = m_delete[level];
    ResetOnExit reset(remove);
    remove.Bind(1, firstKey);
    remove.Bind(2, lastKey);
    const int rc = remove.Step();
    if (rc != SQLITE_DONE) return rc;
  }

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
    if (stats.frames > 0 && (stats.frames + frames > limit || !WithinGap(segLast, first))) {
      if ((rc = Insert(level, segFirst, segLast, stats)) != SQLITE_OK) return rc;
      stats.frames = 0;
    }
    if (stats.frames == 0) segFirst = first;
    segLast = last;
    if (level == 0) {
      if (source.Bytes(1) != kArchivedFrameBytes) return SQLITE_CORRUPT;
      DecodeArchivedBytes(source.Blob(1), m_buffer, values);
      stats.Add(values);
    } else {
      if (source.Bytes(3) != kSummaryBytes) return SQLITE_CORRUPT;
      double data[kSummaryDoubles];
      std::memcpy(data, source.Blob(3), kSummaryBytes);
      stats.Merge(data, frames);
    }
  }
  if (rc != SQLITE_DONE) return rc;
  if (stats.frames > 0) return Insert(level, segFirst, segLast, stats);
  return SQLITE_OK;
}

int SummaryBuilder::Rebuild(std::int64_t firstKey, std::int64_t lastKey) {
  const int rc = RebuildLevel(0, firstKey, lastKey);
  if (rc != SQLITE_OK) return rc;
  return RebuildLevel(1, firstKey, lastKey);
}

}  // namespace kestul::archive_detail
