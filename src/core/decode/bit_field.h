// Integer routines under the frame decoder and the status lamps: the floor remainder, the
// signed 16-bit reading and single bits.
#pragma once

#include <cstdint>

namespace kestul {

// Remainder of p by q with the sign of q (0..q-1 for q > 0). q must be above 0.
std::int32_t FloorMod(std::int32_t p, std::int32_t q);

// A 16-bit field value 0..65535 read as a two's-complement number, as a double.
double ToSigned16(std::int32_t x);

// True when bit i of value is 1. Indices outside 0..31 answer false.
bool IsBitSet(std::int32_t value, std::int16_t i);

}  // namespace kestul
