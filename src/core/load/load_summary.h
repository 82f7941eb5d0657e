// The wording of what a load read but could not store, so that nothing is lost in silence.
// Every front end tells it in these words: the batch and live decoders in one line on standard
// error, the window in its status line after a load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "load/load_observer.h"

namespace kestul {

// "1 frame", "2 frames": a count with the word that fits it.
std::string Counted(std::int64_t count, std::string_view one, std::string_view many);

// What a run skipped and why, or empty when it skipped nothing: "skipped 14: 2 frames longer
// than 513 bytes, 12 telemetry frames beyond --max-records". `limit` names the limit on
// stored records that dropped frames went beyond.
std::string SkippedSummary(const LoadCounts& counts, std::string_view limit);

// The status after a load: `path` alone when everything was stored; otherwise the path
// followed by " - " and the counts, for example "/caps/b.kss - 2 frames skipped, 12 frames
// dropped (table full)". The first unreadable file is named with its reason.
std::string LoadStatusText(std::string_view path, const LoadCounts& counts);

}  // namespace kestul
