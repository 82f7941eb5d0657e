// Reader of KISS capture files (.kss): FEND-delimited frames with KISS transpositions, each
// telemetry frame preceded by a command-9 timestamp frame. The file is read forward in pieces
// through the KISS splitter, so a capture of any size (or an endless device) needs one piece
// and one frame of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/frame_buffer.h"
#include "intake/kiss_splitter.h"
#include "intake/reader_sink.h"

namespace kestul {

// The command byte of a timestamp frame.
inline constexpr std::uint8_t kTimestampCommand = 9;

// Bytes read from a capture file at a time.
inline constexpr std::size_t kKissPieceBytes = std::size_t{1} << 18;

// Reads a capture file forward in pieces of `pieceSize` bytes: each frame goes into `frame`;
// a timestamp frame sets its label, a telemetry frame goes to the sink. The sink is asked for
// progress every kKissProgressFrames frames. The bytes after the last FEND are no frame.
ReadOutcome FeedKissFile(const std::string& path, FrameBuffer& frame, ReaderSink& sink,
                         std::size_t pieceSize = kKissPieceBytes);

// The same for the contents of a capture already in memory.
ReadOutcome FeedKissBytes(std::string_view contents, FrameBuffer& frame, ReaderSink& sink);

// Sets the buffer's label from the timestamp frame (command byte 9) that was just loaded into
// it: a frame of exactly 8 bytes after the command byte, the first of them 0x00, holds
// big-endian milliseconds since 1970; any other holds the text. `frame` is the whole frame as
// loaded, since the buffer keeps all but its last byte.
void TakeKissTimestamp(FrameBuffer& buffer, const std::uint8_t* frame, std::size_t length);

// "YYYY-MM-DD HH:MM:SS" (UTC) for a count of milliseconds since 1970-01-01 00:00:00 UTC, the
// reception time of binary timestamp frames. Years beyond 9999 are written in full.
std::string UtcLabelFromMillis(std::uint64_t millis);

// The same for whole seconds since 1970-01-01 00:00:00 UTC; earlier times count back from it
// in the proleptic Gregorian calendar.
std::string UtcLabelFromSeconds(std::int64_t seconds);

}  // namespace kestul
