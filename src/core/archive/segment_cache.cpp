// The in-memory frames of fine summary segments: see segment_cache.h.
#include "archive/segment_cache.h"

#include <utility>

namespace kestul::archive_detail {

// A hit also makes the entry the most recently used one, so a chart that keeps panning over the
// same segments keeps them held.
const CachedSegment* SegmentCache::Find(std::int64_t firstKey, std::int64_t lastKey,
                                        std::int64_t frames) {
  const auto found = m_byFirstKey.find(firstKey);
  if (found == m_byFirstKey.end()) return nullptr;
  const auto at = found->second;
  // A segment that an import changed has the same first key but a new last key or count. It
  // answers null and stays held until Keep replaces it under that first key.
  if (at->lastKey != lastKey || at->frames != frames) return nullptr;
  // splice moves the list node to the front without invalidating any iterator held in
  // m_byFirstKey.
  m_segments.splice(m_segments.begin(), m_segments, at);
  return &*at;
}

const CachedSegment& SegmentCache::Keep(CachedSegment segment) {
  const auto old = m_byFirstKey.find(segment.firstKey);
  if (old != m_byFirstKey.end()) {
    m_frames -= old->second->keys.size();
    m_segments.erase(old->second);
    m_byFirstKey.erase(old);
  }
  // Example: max 1000, holding 600 and 300 (back), with 400 arriving. 1300 > 1000 drops the 300,
  // then 600 + 400 = 1000 fits.
  while (!m_segments.empty() && m_frames + segment.keys.size() > m_maxFrames) {
    m_frames -= m_segments.back().keys.size();
    m_byFirstKey.erase(m_segments.back().firstKey);
    m_segments.pop_back();
  }
  m_frames += segment.keys.size();
  m_segments.push_front(std::move(segment));
  m_byFirstKey[m_segments.front().firstKey] = m_segments.begin();
  return m_segments.front();
}

void SegmentCache::Clear() {
  m_segments.clear();
  m_byFirstKey.clear();
  m_frames = 0;
}

}  // namespace kestul::archive_detail
