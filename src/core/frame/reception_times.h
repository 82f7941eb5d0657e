// Rules about reception times that more than one part of the program applies: where one pass
// ends and the next begins, and the UTC times an operator types (kestul-cli's --from/--to, the
// history window's From and To).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestul {

// Frames further apart than this (milliseconds) belong to different passes. A limits episode
// ends across such a gap, the history window breaks its line and ends a pass there (its
// default: conf.ini's HISTORY_GAP_S may set another), and no summary segment of the archive
// spans one.
inline constexpr std::int64_t kPassGapMillis = 120 * 1000;

// A typed UTC time: "YYYY-MM-DD HH:MM:SS" or ISO-8601 ("2026-03-14T14:30:15Z"), the seconds
// optional, a fraction of a second of 1 to 3 digits after "." or ",", then optionally "Z" or
// an offset ("+02:00", "-0130", "+02"); a bare date is its midnight. Text without a zone is
// UTC; blanks around it are ignored; "T" and "Z" may be lower case. Years 0001..9999.
// Milliseconds since 1970-01-01 00:00:00 UTC of the instant written, or none for anything
// else or a date or time that does not exist.
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// The end (exclusive) of a range whose last time was typed as `text`: the range takes the
// whole of the last unit written, so "2024-05-14 06:31:12" ends at 06:31:13.000 and takes
// every frame of that second, "06:31" takes its minute, a bare date its day, ".5" its tenth
// of a second and ".250" its millisecond. The same text as ParseUtcTime, or none.
std::optional<std::int64_t> ParseUtcRangeEnd(std::string_view text);

}  // namespace kestul
