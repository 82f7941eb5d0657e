// Integer routines under the frame decoder and the status lamps: bit masks, the text-of-bits
// reading of a field, the floor remainder and the signed 16-bit reading.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestul {

// Error number of an invalid procedure call or argument, the one failure of these routines.
inline constexpr int kErrorInvalidCall = 5;

// A 32-bit result or an error number; error 0 means the value is valid.
struct Int32Result {
  std::int32_t value = 0;
  int error = 0;
  bool Ok() const { return error == 0; }
};

// The mask with only bit i set (bit 31 gives -2147483648); error 5 for i outside 0..31.
Int32Result PowerOfTwo(std::int32_t i);

// Reads a text of '0' and '1', most significant bit first, as a signed 32-bit integer.
// Error 5 on any other character or on a '1' 32 or more places from the right.
Int32Result BitsToInt32(std::string_view bits);

// Remainder of p by q with the sign of q (0..q-1 for q > 0). q must be above 0.
std::int32_t FloorMod(std::int32_t p, std::int32_t q);

// A 16-bit field value 0..65535 read as a two's-complement number, as a double.
double ToSigned16(std::int32_t x);

// True when bit i of value is 1. Indices outside 0..31 answer false.
bool IsBitSet(std::int32_t value, std::int16_t i);

}  // namespace kestul
