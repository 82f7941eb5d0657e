// The literal reading of a telemetry frame: the text of bits built byte by byte, each field
// cut out of the text and read character by character, then converted. It is the reference
// that the decoder's byte reader is checked against (bit for bit) and timed against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decode/frame_decoder.h"

namespace kestul::testsupport {

// Two upper-case hexadecimal digits.
std::string HexPair(std::uint8_t value);
// The value in binary, most significant bit first, at least `width` digits (grown in steps of
// 8 until the value fits).
std::string ByteBits(std::uint8_t value, std::int16_t width);

// Error number of an invalid procedure call or argument, the one failure of the bit reading.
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

// BitsToInt32 of the `width` characters of bits from position `start` (counted from 1).
Int32Result ReadBitField(std::string_view frameBits, int start, int width);

// The field value x converted as `conversion` says, in double precision, left to right.
double ConvertField(Conversion conversion, std::int32_t x);

// Decodes the 47 values by reading each field from the bit text, character by character.
// `bits` must hold 720 characters of '0' and '1'.
void DecodeValuesFromBits(std::string_view bits, ChannelValues& values);

}  // namespace kestul::testsupport
