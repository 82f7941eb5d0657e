// Reader of KISS capture files (.kss): FEND-delimited frames with KISS transpositions, each
// telemetry frame preceded by a command-9 timestamp frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decoder_state.h"
#include "intake/kiss_splitter.h"

namespace kestul {

// The command byte of a timestamp frame.
inline constexpr std::uint8_t kTimestampCommand = 9;

// Reads one capture file into the state's frame buffer, frame log and record table (or sink).
// A file that cannot be opened or read is counted in the result with its path and reason;
// the observer's end-of-file step runs either way.
LoadCounts ReadKissFile(const std::string& path, DecoderState& state, LoadObserver& observer);

// The same for the contents of a file already in memory.
LoadCounts ReadKissBytes(std::string_view contents, DecoderState& state, LoadObserver& observer);

// Sets the buffer's label from the timestamp frame (command byte 9) that was just loaded into
// it: a frame of exactly 8 bytes after the command byte, the first of them 0x00, holds
// big-endian milliseconds since 1970; any other holds the text. `frame` is the whole frame as
// loaded, since the buffer keeps all but its last byte.
void TakeKissTimestamp(FrameBuffer& buffer, const std::uint8_t* frame, std::size_t length);

// "YYYY-MM-DD HH:MM:SS" (UTC) for a count of milliseconds since 1970-01-01 00:00:00 UTC, the
// reception time of binary timestamp frames. Years beyond 9999 are written in full.
std::string UtcLabelFromMillis(std::uint64_t millis);

}  // namespace kestul
