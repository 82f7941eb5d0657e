// Reader of KISS capture files (.kss): FEND-delimited frames with KISS transpositions, each
// telemetry frame preceded by a command-9 timestamp frame. The file is read forward in pieces
// through the KISS codec, so a capture of any size (or an endless device) needs one piece and
// one frame of memory.
#pragma once

#include <cstddef>
#include <string>

#include "frame/frame_buffer.h"
#include "intake/kiss_codec.h"
#include "intake/reader_sink.h"

namespace kestul {

// Bytes read from a capture file at a time.
inline constexpr std::size_t kKissPieceBytes = std::size_t{1} << 18;

// Reads a capture file forward in pieces of `pieceSize` bytes: each frame goes into `frame`;
// a timestamp frame sets its label, a telemetry frame goes to the sink with the reception time
// of that label. The sink is asked for progress every kKissProgressFrames frames. The bytes
// after the last FEND are no frame.
ReadOutcome FeedKissFile(const std::string& path, FrameBuffer& frame, ReaderSink& sink,
                         std::size_t pieceSize = kKissPieceBytes);

}  // namespace kestul
