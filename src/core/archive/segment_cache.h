// The raw frames of recently read fine summary segments, kept in memory for a reader that
// asks for nearby ranges again and again (a chart zoomed and panned): the frames of a segment
// that straddles a column edge are read from the database once and then from here.
//
// A segment is known by its first and last key and its frame count; a segment that an import
// changed (frames added inside it or at its end) differs in one of them and is read afresh.
// The least recently used segments leave first; the cache never holds more than its frames.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "archive/archive_store.h"

namespace kestul::archive_detail {

struct CachedSegment {
  std::int64_t firstKey = 0;
  std::int64_t lastKey = 0;
  std::int64_t frames = 0;
  std::vector<std::int64_t> keys;   // the frames' keys, oldest first
  std::vector<std::uint8_t> bytes;  // kArchivedFrameBytes per frame, in the same order
};

class SegmentCache {
 public:
  explicit SegmentCache(std::size_t maxFrames) : m_maxFrames(maxFrames) {}

  // The segment when it is held (and now the most recently used), else null.
  const CachedSegment* Find(std::int64_t firstKey, std::int64_t lastKey, std::int64_t frames);
  // Keeps a segment read in full (its keys and bytes filled), making room for it first.
  const CachedSegment& Keep(CachedSegment segment);
  // Forgets everything (the database changed under the reader).
  void Clear();

  std::size_t Frames() const { return m_frames; }

 private:
  std::size_t m_maxFrames;
  std::size_t m_frames = 0;
  std::list<CachedSegment> m_segments;  // most recently used first
  std::unordered_map<std::int64_t, std::list<CachedSegment>::iterator> m_byFirstKey;
};

}  // namespace kestul::archive_detail
