// Reader of SatNOGS CSV exports: one frame per line as "YYYY-MM-DD HH:MM:SS|HEX", newest first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder_state.h"

namespace kestul {

// Reads one export into the state, from the end of the file towards its beginning, after
// dropping adjacent duplicate lines. Unreadable files are counted with path and reason.
LoadCounts ReadSatnogsCsv(const std::string& path, DecoderState& state, LoadObserver& observer);

// The same for the contents of a file already in memory.
LoadCounts ReadSatnogsText(std::string_view contents, DecoderState& state, LoadObserver& observer);

// Lines 0..U in, the list without line 0 and with each run of equal adjacent lines cut to its
// first, as entries 1..A (index 0 of the result is unused and empty). Nothing when U < 1.
// The entries view the texts of `lines`.
std::optional<std::vector<std::string_view>> RemoveAdjacentDuplicates(
    const std::vector<std::string_view>& lines);

// A line of frame data: 19 characters of time text, one separator, then only hexadecimal
// digits (at least one). Decides whether the first line of a file is a heading.
bool IsSatnogsDataLine(std::string_view line);

}  // namespace kestul
