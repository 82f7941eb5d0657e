// The telemetry frame layout and its decoding into 47 engineering values.
//
// The fields lie in the bit text of the frame buffer (position 1 = first bit of the command
// byte), packed most significant bit first from position 137 (the first bit of the AX.25
// information field) to 708. Each channel is one field with one conversion.
#pragma once

#include <array>
#include <cstdint>

#include "decode/bit_field.h"
#include "decode/record_table.h"
#include "frame/frame_buffer.h"

namespace kestul {

// How a field value becomes an engineering value.
enum class Conversion : std::uint8_t {
  kRaw,              // x
  kBatteryVolt,      // x / 4096 * 3.3 * 3.133
  kObcTemp,          // (x - 2133) * 55 (exact integer) / 371 + 30
  kRegulatorCurr,    // 0 when x = 1023, else -5.4311 * x + 4636.0085
  kSolarCurr,        // x * -0.5431 + 528.5093
  kSolarVolt,        // x * -0.0148 + 22.7614 (also the 16-bit CC currents)
  kTenth,            // x * 0.1
  kHundredth,        // x * 0.01
  kMagField,         // s * 10 / 1000, s the signed 16-bit reading
  kSignedHundredth,  // s * 0.01
  kSigned,           // s
};

struct FieldSpec {
  std::int16_t start;  // bit position in the frame's bit text, from 1
  std::int16_t width;  // 2..32 bits
  Conversion conversion;
};

// The field of every channel 0..46.
const std::array<FieldSpec, kChannelCount>& TelemetryLayout();

// Decodes the 47 values straight from the buffer's bytes: each field as the text of bits
// (FrameBits) would give it, converted in double precision, left to right.
void DecodeValues(const FrameBuffer& frame, ChannelValues& values);

// Decodes the telemetry frame in the buffer into the next record of the table, with the
// buffer's timestamp label. Returns false (storing nothing) when the table holds 1000.
bool DecodeTelemetryFrame(const FrameBuffer& frame, RecordTable& table);

}  // namespace kestul
