// Integer routines under the frame decoder and the status lamps.
#include "decode/bit_field.h"

#include <cstdlib>

namespace kestul {

std::int32_t FloorMod(std::int32_t p, std::int32_t q) {
  if (p > 0) return p % q;
  if (p == 0) return 0;
  // |p - q| can leave the 32-bit range for p near the minimum; it is formed in 64 bits.
  const std::int64_t distance = std::llabs(static_cast<std::int64_t>(p) - q);
  return static_cast<std::int32_t>((q - distance % q) % q);
}

double ToSigned16(std::int32_t x) {
  constexpr std::int32_t kModulus = 65536;
  // x + 2^15 as a 32-bit integer; wraps like the hardware for values no field can hold.
  const auto p = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + 32768u);
  const std::int32_t r = FloorMod(p, kModulus);
  return static_cast<double>(r) - 32768.0;
}

bool IsBitSet(std::int32_t value, std::int16_t i) {
  if (i < 0 || i > 31) return false;
  return (static_cast<std::uint32_t>(value) & (1u << i)) != 0;
}

}  // namespace kestul
