// The content hash of sources: see content_hash.h.
#include "intake/content_hash.h"

#include <algorithm>
#include <cstring>

namespace kestul {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;

// Every call passes r from 1 to 31, so neither shift reaches 64.
inline std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Mixes one 64-bit input into a lane. Value also calls it with acc 0 to mix a lone lane or tail
// word.
inline std::uint64_t Round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kPrime2;
  return Rotl(acc, 31) * kPrime1;
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t Avalanche(std::uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

}  // namespace

// Each lane starts from a different seed, so the same stripe bytes give different results in
// different lanes.
ContentHash::ContentHash() : m_lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1}, m_pending{} {}

void ContentHash::Stripe(const std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) m_lanes[i] = Round(m_lanes[i], Load64(p + 8 * i));
}

// Tops up the pending bytes first and, while they stay under 32, returns. Then it stripes straight
// from the caller's bytes and keeps the rest. Example: Add(10 bytes) then Add(30 bytes) leaves 10
// pending, then takes 22, stripes once and keeps 8.
void ContentHash::Add(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  m_length += size;
  if (m_pendingSize > 0) {
    const std::size_t take = std::min(size, sizeof m_pending - m_pendingSize);
    std::memcpy(m_pending + m_pendingSize, p, take);
    m_pendingSize += take;
    p += take;
    size -= take;
    if (m_pendingSize < sizeof m_pending) return;
    Stripe(m_pending);
    m_pendingSize = 0;
  }
  for (; size >= 32; p += 32, size -= 32) Stripe(p);
  std::memcpy(m_pending, p, size);
  m_pendingSize = size;
}

std::uint64_t ContentHash::Value() const {
  std::uint64_t h =
      Rotl(m_lanes[0], 1) + Rotl(m_lanes[1], 7) + Rotl(m_lanes[2], 12) + Rotl(m_lanes[3], 18);
  // Folds the lanes in one after another, so a swap of two lanes changes the result.
  for (std::uint64_t lane : m_lanes) h = (h ^ Round(0, lane)) * kPrime1 + kPrime3;
  h += m_length;
  std::size_t i = 0;
  // The pending tail of under 32 bytes goes in as whole 8-byte words, then byte by byte. Thirteen
  // pending bytes make one word and five single bytes.
  for (; i + 8 <= m_pendingSize; i += 8)
    h = Rotl(h ^ Round(0, Load64(m_pending + i)), 27) * kPrime1;
  for (; i < m_pendingSize; ++i) h = Rotl(h ^ (m_pending[i] * kPrime3), 11) * kPrime1;
  return Avalanche(h);
}

}  // namespace kestul
