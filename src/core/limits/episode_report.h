// The episode report: one JSON object per episode per line, for scripts and dashboards.
//
//   {"channel":"battery_volt","level":"red","first":"2024-05-14T06:31:12Z",
//    "last":"2024-05-14T06:33:40Z","samples":12,"worst":5.91,"limit":6,"crossing":"below",
//    "unit":"V","end":"inside"}
//
// "channel" is the channel's or lamp's key; "first" and "last" are ISO-8601 UTC with
// milliseconds only when they are not zero, null for a record without a UTC time; numbers are
// the shortest text that reads back as the same double, with "."; a "worst" value that is not
// finite is null (its "crossing" says "not_finite", and "limit" is null). A mode channel's
// episode adds "state" (the name of the worst value) and has no "limit"; a lamp's "limit" is
// the expected bit. "unit" only where the channel has one. "end" is "inside", "gap", "finish"
// or "open". Each line ends in "\n".
#pragma once

#include <cstdint>
#include <string>

#include "limits/episode_tracker.h"

namespace kestul {

// The key of the episode's channel or lamp.
const char* EpisodeKey(const Episode& episode);

// The JSON line of an episode, "\n" included, appended to `out`.
void AppendEpisodeJson(const Episode& episode, std::string& out);

// "2024-05-14T06:31:12Z" (".250Z" when the milliseconds are not zero); "" for kNoUtcTime.
std::string IsoUtc(std::int64_t utcMillis);

// The operator's one-line message of an event, as the live status line shows it:
// "RED battery_volt 5.91 V below 6.0", "YELLOW obc_mode 8 state SAFE",
// "red battery_volt ended after 12 samples, worst 5.91 V". UTF-8.
std::string EpisodeMessage(const EpisodeEvent& event, const LimitSet& limits);

}  // namespace kestul
