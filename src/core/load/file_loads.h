// Loading files: each reader's telemetry frames logged (when the load has a frame log) and
// handed to the load's destination; the observer told of each file and of progress, and asked
// whether to go on.
#pragma once

#include <string>

#include "load/load_observer.h"
#include "load/load_target.h"

namespace kestul {

// Reads one KISS capture file into the target, in pieces. A file that cannot be opened or
// read is counted with its path and reason (what was read before a read error stays); the
// observer's end-of-file step runs either way.
LoadCounts LoadKissFile(const std::string& path, const LoadTarget& target, LoadObserver& observer);
// Reads one SatNOGS export into the target, from the end of the file towards its beginning.
// Unreadable files are logged as empty ones and counted with path and reason.
LoadCounts LoadSatnogsFile(const std::string& path, const LoadTarget& target,
                           LoadObserver& observer);
// Reads one file with the reader ChooseReader picks for it. A pipe or socket is copied to an
// unnamed temporary file first (see InputCopy), so that its first byte can be looked at and
// still be read; the copy that cannot be made is counted as a file that cannot be read.
LoadCounts LoadFileOfItsKind(const std::string& path, const LoadTarget& target,
                             LoadObserver& observer);

}  // namespace kestul
