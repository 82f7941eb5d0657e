// Loading files: each reader's frames logged and decoded into the table, or streamed; the
// observer told of each file and of progress, and asked whether to go on.
#pragma once

#include <string>
#include <string_view>

#include "load/decoder_state.h"

namespace kestul {

// Reads one KISS capture file into the target, in pieces. A file that cannot be opened or
// read is counted with its path and reason (what was read before a read error stays); the
// observer's end-of-file step runs either way.
LoadCounts LoadKissFile(const std::string& path, LoadTarget& target, LoadObserver& observer);
// Reads one SatNOGS export into the target, from the end of the file towards its beginning.
// Unreadable files are logged as empty ones and counted with path and reason.
LoadCounts LoadSatnogsFile(const std::string& path, LoadTarget& target, LoadObserver& observer);

// The same for the window's state.
LoadCounts ReadKissFile(const std::string& path, DecoderState& state, LoadObserver& observer);
LoadCounts ReadSatnogsCsv(const std::string& path, DecoderState& state, LoadObserver& observer);

// The same for the contents of a file already in memory.
LoadCounts ReadKissBytes(std::string_view contents, LoadTarget& target, LoadObserver& observer);
LoadCounts ReadSatnogsText(std::string_view contents, LoadTarget& target, LoadObserver& observer);

}  // namespace kestul
