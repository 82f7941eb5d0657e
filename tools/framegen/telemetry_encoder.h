// The inverse of the telemetry conversions: engineering values into field values, and field
// values into a whole 90-byte AX.25 telemetry frame (header and information field).
#pragma once

#include <array>
#include <cstdint>

#include "decode/frame_decoder.h"

namespace kestul::framegen {

// Frame bytes after the KISS command byte: the 16-byte AX.25 header and 74 information bytes.
// The reader drops the last byte, which lies behind every field.
inline constexpr int kHeaderLength = 16;
inline constexpr int kInformationLength = 74;
inline constexpr int kFrameLength = kHeaderLength + kInformationLength;
using TelemetryFrame = std::array<std::uint8_t, kFrameLength>;

// The field value whose conversion comes nearest to `value`, held to what the field can carry.
// Channels 2 to 4 give 1023 (the value that reads as 0) for exactly 0. Channel 8 is a signed
// 32-bit value; the result is its bit pattern.
std::uint32_t EncodeChannel(int channel, double value);

// Writes `fieldValue` into the field at bit position `start` (counted from 1 at the command
// byte, as the decoder counts) of `width` bits in the frame bytes that follow the command byte.
void PutField(TelemetryFrame& frame, int start, int width, std::uint32_t fieldValue);

// The AX.25 header of every frame: destination "CQ", source "KESTUL", control 0x03 (UI),
// PID 0xF0 (no layer 3).
std::array<std::uint8_t, kHeaderLength> Ax25Header();

// A telemetry frame holding the values of channels 0 to 45. Channel 46 has no bits of its own
// (it reads the bits of channel 40), so its value is whatever channel 40 leaves there.
TelemetryFrame EncodeTelemetryFrame(const ChannelValues& values);

}  // namespace kestul::framegen
