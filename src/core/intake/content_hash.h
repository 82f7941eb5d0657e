// A 64-bit hash of a source's bytes, taken by the readers as they read (a file, a pipe, a copy
// of a pipe): how the archive knows a capture it has read before, under any name. Four lanes of
// multiply-rotate rounds over 32-byte stripes and a final mix of the lanes and the length, fast
// enough to keep up with reading at memory speed. The values never change: archives keep them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestul {

class ContentHash {
 public:
  ContentHash();
  // Bytes in pieces of any size; the result depends only on the whole sequence.
  void Add(const void* data, std::size_t size);
  std::uint64_t Value() const;
  std::uint64_t Length() const { return m_length; }

 private:
  void Stripe(const std::uint8_t* p);
  std::uint64_t m_lanes[4];
  std::uint8_t m_pending[32];
  std::size_t m_pendingSize = 0;
  std::uint64_t m_length = 0;
};

}  // namespace kestul
