// Reader of SatNOGS CSV exports: one frame per line as "YYYY-MM-DD HH:MM:SS|HEX", possibly
// followed by more '|' fields, newest first.
#pragma once

#include <string>
#include <string_view>

#include "frame/frame_buffer.h"
#include "intake/reader_sink.h"
#include "intake/satnogs_lines.h"

namespace kestul {

// Reads one export: first the two summary lines go to the sink's log text, then each entry's
// frame into `frame`, from the end of the file towards its beginning, adjacent duplicate
// lines dropped; telemetry frames go to the sink with the time of their line (when it names a
// UTC time) and the station of the line. Progress is told at every hundredth entry, and in
// both passes over the file after every kKissProgressBytes bytes without a point. A pipe or
// socket is first copied to an unnamed temporary file (see InputCopy) and that is read. Other
// files that are not regular (devices), and files that cannot be opened or copied, are logged
// as empty files and fail with their reason.
ReadOutcome FeedSatnogsFile(const std::string& path, FrameBuffer& frame, ReaderSink& sink,
                            std::size_t blockSize = kLineBlockBytes);

// Whether the first line of a file is data rather than a heading. A data line begins with a
// time text, and that alone is judged: at least 10 of the first 19 characters are decimal
// digits. What follows (the separator, the frame) is not looked at, so a data line with a
// fault in it (a stray byte before or in the time, a pair such as "G1", a space, a NUL) is
// still data and its fault is counted as in any later line, while a heading of words such as
// "timestamp|frame" is set aside.
bool BeginsLikeSatnogsDataLine(std::string_view line);

}  // namespace kestul
