// Integer routines under the frame decoder and the status lamps.
#include "decode/bit_field.h"

#include <array>
#include <cstdlib>

namespace kestul {
namespace {

// The 32 masks: doubling up to bit 30, bit 31 set directly as the sign bit. Built once at
// compile time; there is nothing to fill at run time and nothing to lock.
constexpr std::array<std::int32_t, 32> MakePowersOfTwo() {
  std::array<std::int32_t, 32> table{};
  table[0] = 1;
  for (int i = 1; i <= 30; ++i)
    table[static_cast<std::size_t>(i)] = table[static_cast<std::size_t>(i - 1)] * 2;
  table[31] = static_cast<std::int32_t>(-2147483647 - 1);
  return table;
}

constexpr std::array<std::int32_t, 32> kPowersOfTwo = MakePowersOfTwo();

}  // namespace

Int32Result PowerOfTwo(std::int32_t i) {
  if (i < 0 || i > 31) return {0, kErrorInvalidCall};
  return {kPowersOfTwo[static_cast<std::size_t>(i)], 0};
}

Int32Result BitsToInt32(std::string_view bits) {
  std::uint32_t result = 0;
  std::int32_t index = 0;
  for (auto it = bits.rbegin(); it != bits.rend(); ++it, ++index) {
    if (*it == '0') continue;
    if (*it != '1') return {0, kErrorInvalidCall};
    const Int32Result mask = PowerOfTwo(index);
    if (!mask.Ok()) return mask;
    result |= static_cast<std::uint32_t>(mask.value);
  }
  return {static_cast<std::int32_t>(result), 0};
}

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
