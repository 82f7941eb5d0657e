// The two file formats the generator writes: KISS captures (.kss) and SatNOGS CSV exports.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "telemetry_model.h"

namespace kestul::framegen {

// "YYYY-MM-DD HH:MM:SS" of a time in milliseconds since 1970-01-01 00:00:00 UTC.
std::string FormatTimestamp(std::int64_t timeMs);

// Appends each frame as a timestamp frame followed by its telemetry frame (command byte 0),
// written as KISS frames by the core's writer, the one the live capture uses.
// The timestamp frame is command 9 with the time text and one trailing byte (the reader drops
// a frame's last byte), or with `binaryTimestamps` command 9 and exactly 8 bytes: big-endian
// milliseconds since 1970-01-01 UTC, as ground-station software records them.
void AppendKissCapture(std::string& out, const std::vector<SimFrame>& frames,
                       bool binaryTimestamps);

// Appends `count` telemetry frames of random bytes (every field any value it can take: the
// hardest case for the number texts of the exports), each after its timestamp frame, one a
// second from `firstMs` on; `random` moves on.
void AppendRandomKissCapture(std::string& out, int count, std::int64_t firstMs, SplitMix64& random,
                             bool binaryTimestamps);

// A SatNOGS export of the frames: lines "YYYY-MM-DD HH:MM:SS|HEX" (180 upper-case hexadecimal
// digits, the 90 frame bytes), CR LF, newest first, no header line. As from several stations,
// a frame now and then is missing and some lines come twice or three times in a row. The
// choices follow `seed`.
std::string SatnogsExport(const std::vector<SimFrame>& frames, std::uint64_t seed);

// A long SatNOGS export of `frames` telemetry frames of the simulated satellite (seed `seed`)
// into `out`, an empty seekable file: lines "YYYY-MM-DD HH:MM:SS|HEX||station" CR LF, newest
// first, every frame once. All lines have the same length, so each pass is written at its place
// counted from the end and memory stays small whatever the length. False when writing failed.
bool WriteLongSatnogsExport(std::ostream& out, std::int64_t frames, std::uint64_t seed);

}  // namespace kestul::framegen
