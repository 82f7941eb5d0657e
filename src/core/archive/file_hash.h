// A 64-bit hash of a file's bytes: how the archive knows a file it has read before, under any
// name. Four lanes of multiply-rotate rounds over 32-byte stripes and a final mix of the lanes
// and the length, fast enough to read a capture at memory speed.
#pragma once

#include <cstdint>
#include <string>

#include "frame/status.h"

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

// The hash and size of the file at `path`, read forward in pieces.
Status HashFile(const std::string& path, std::uint64_t& hash, std::uint64_t& size);

}  // namespace kestul
