// Reader of KISS capture files (.kss): FEND-delimited frames with KISS transpositions, each
// telemetry frame preceded by a command-9 timestamp frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decoder_state.h"

namespace kestul {

// The longest frame the buffer takes: the command byte and 512 frame bytes.
inline constexpr std::size_t kLongestFrame = kLastPosition + 1;

// Reads one capture file into the state's frame buffer, frame log and record table (or sink).
// A file that cannot be opened or read is counted in the result with its path and reason;
// the observer's end-of-file step runs either way.
LoadCounts ReadKissFile(const std::string& path, DecoderState& state, LoadObserver& observer);

// The same for the contents of a file already in memory.
LoadCounts ReadKissBytes(std::string_view contents, DecoderState& state, LoadObserver& observer);

// "YYYY-MM-DD HH:MM:SS" (UTC) for a count of milliseconds since 1970-01-01 00:00:00 UTC, the
// reception time of binary timestamp frames. Years beyond 9999 are written in full.
std::string UtcLabelFromMillis(std::uint64_t millis);

}  // namespace kestul
