// Inside the archive: the keys of frames and the summary segments.
//
// A frame's key is its time in milliseconds times kKeysPerMilli plus a tie-breaker, so that
// different frames of the same millisecond each have a key and the table is ordered by time.
//
// Summaries come in two levels, tables summary0 (at most kSegmentFrames frames a segment) and
// summary1 (at most kCoarseSegmentFrames, made of whole summary0 segments). A segment never
// spans a gap of more than kPassGapMillis between two of its frames. Each row holds the
// keys of its first and last frame and the frame count, and of the 26 lamps (lamp j is bit j of
// channel 13) which were ever lit (lamps_on) and ever dark (lamps_off) in the segment, so that a
// lamp strip is exact at any zoom without reading frames. A summary0 row holds, for each
// channel, min, max and sum as three doubles in the machine's byte order (little-endian here).
// The values of summary1 are kept by channel, so that one channel of a whole mission is read
// without the 46 others: table summary1_block holds, for each channel and block of at most
// kBlockSegments consecutive summary1 segments, their min, max and sum one after the other.
// Segments cover every frame once; where they are cut is not fixed, so an import rebuilds only
// the segments (and blocks) around what it added.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <vector>

#include "archive/archive_store.h"
#include "archive/sqlite_statement.h"
#include "decode/record_table.h"
#include "frame/frame_buffer.h"

namespace kestul::archive_detail {

inline constexpr std::int64_t kKeysPerMilli = 1024;

inline std::int64_t FirstKeyOf(std::int64_t millis) { return millis * kKeysPerMilli; }
inline std::int64_t MillisOfKey(std::int64_t key) {
  return key >= 0 ? key / kKeysPerMilli : -((-key + kKeysPerMilli - 1) / kKeysPerMilli);
}

inline constexpr int kSummaryDoubles = kChannelCount * 3;
inline constexpr int kSummaryBytes = kSummaryDoubles * 8;
inline constexpr int kBlockSegments = 16;
inline constexpr int kChannelSummaryBytes = 24;

// min, max and sum of every channel over some frames, and the lamps ever lit and ever dark.
struct SegmentStats {
  std::array<double, kSummaryDoubles> values{};
  std::int64_t frames = 0;
  std::uint32_t lampsOn = 0;
  std::uint32_t lampsOff = 0;
  void Add(const ChannelValues& channelValues);
  void Merge(const double* other, std::int64_t otherFrames, std::uint32_t otherOn,
             std::uint32_t otherOff);
};

// The lamps of one frame's values: bits lit, bits dark (of the 26).
void LampsOf(const ChannelValues& values, std::uint32_t& on, std::uint32_t& off);
// The same straight from a stored frame of `size` bytes, without decoding its other channels.
void LampsOfFrame(const std::uint8_t* bytes, int size, std::uint32_t& on, std::uint32_t& off);

// True for the size of a stored frame: whole (kArchivedFrameBytes) or archived by version 1
// without its last byte (kVersion1FrameBytes).
inline bool IsArchivedFrameSize(int size) {
  return size == kArchivedFrameBytes || size == kVersion1FrameBytes;
}

// The 47 values of a stored frame of `size` bytes, through `buffer` (a frame missing its last
// byte decodes as it always did: the decoder never reads that byte).
void DecodeArchivedBytes(const std::uint8_t* bytes, int size, FrameBuffer& buffer,
                         ChannelValues& values);

// Whether the summary tables are there and of this program's summary version.
int SummariesCurrent(sqlite3* db, bool& current);
// Rebuilds every summary from the frames, in a transaction of its own; an SQLite result code.
int RebuildAllSummaries(sqlite3* db);
// Adds the lamps of every segment to summaries made before they were kept (archive version 2):
// one pass over the frames and the segments, within the caller's transaction.
int AddSegmentLamps(sqlite3* db);

class SummaryBuilder {
 public:
  // SQLITE_OK or the error of preparing the statements.
  int Prepare(sqlite3* db);
  // Rebuilds the segments of frames with keys in [firstKey, lastKey] and of the segments next
  // to them that are cut short. Within the caller's transaction; an SQLite result code.
  int Rebuild(std::int64_t firstKey, std::int64_t lastKey);

 private:
  struct Level;
  int RebuildLevel(int level, std::int64_t& firstKey, std::int64_t& lastKey);
  int Insert(int level, std::int64_t first, std::int64_t last, const SegmentStats& stats);

  int FlushBlock();

  Statement m_before[2], m_after[2], m_spanEnd[2], m_delete[2], m_insert[2];
  Statement m_frames, m_fine;
  Statement m_blockBefore, m_blockAfter, m_blockSpanEnd, m_blockDelete, m_blockInsert;
  FrameBuffer m_buffer;
  // The summary1 segments of the block being built.
  std::vector<double> m_block;
  std::int64_t m_blockFirst = 0, m_blockLast = 0;
  int m_blockSegments = 0;
};

}  // namespace kestul::archive_detail
