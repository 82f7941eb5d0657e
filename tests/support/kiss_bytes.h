// KISS byte streams for tests and benchmarks, written by the program's KISS codec: frames
// between FENDs with FEND and FESC transposed, text timestamp frames, and captures of labelled
// frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intake/kiss_codec.h"

namespace kestul::testsupport {

// One frame (command byte first) between two FENDs, with its transpositions done.
std::string KissFrame(const std::vector<std::uint8_t>& frame);
std::string KissFrame(std::string_view frame);

// A timestamp frame: command 9 and `text`. The reader drops a frame's last byte, so the label
// it gives is `text` without its last character, cut to 19.
std::string KissTextTimestamp(std::string_view text);
// The timestamp frame that labels the next frame `label` (up to 19 characters): the text and
// one byte for the reader to drop.
std::string KissLabelFrame(std::string_view label);

// A capture: for each entry the timestamp frame of its label (the label and one byte the reader
// drops) and then its frame (command byte first).
std::string KissCapture(const std::vector<std::pair<std::string, std::string>>& frames);

}  // namespace kestul::testsupport
