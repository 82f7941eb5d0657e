// Fetching the frames that SatNOGS stations heard from the SatNOGS DB: a load whose source is
// the DB. Every page of the range is read (following "next", on the same server only), each
// frame becomes a telemetry frame as a SatNOGS export's line would (command byte 0, then the
// frame's bytes), with its time and its observer as the station, and goes through the load's
// record stage to its sinks (the archive's writer, which keeps each frame once, so that a
// range fetched again adds nothing).
//
// Throttling (429) waits as long as Retry-After says; a timeout or a 5xx is tried again after
// a pause that doubles, until nothing came for retryFor; a refused token (401, 403) or any
// other answer ends the fetch with the reason. The token goes in the Authorization header
// only and is never told.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frame/status.h"
#include "load/load_observer.h"
#include "load/load_target.h"
#include "publish/satnogs_protocol.h"
#include "publish/satnogs_share.h"

namespace kestul::publish {

struct FetchRequest {
  SatnogsStation station;  // the base URL and the NORAD ID
  std::int64_t fromMillis = 0;
  std::int64_t toMillis = 0;  // not included
  std::string token;
  ShareTiming timing;
};

struct FetchProgress {
  int pages = 0;
  std::int64_t frames = 0;                    // frames read from the pages
  std::int64_t telemetryFrames = 0;           // of them telemetry frames, stored
  std::int64_t otherFrames = 0;               // frames of another length, left aside
  std::int64_t unreadable = 0;                // a frame or time that is no hex or no time
  std::optional<std::int64_t> reachedMillis;  // the oldest time read so far
};

// A page read (or a pause that the server asked for) is told to `progress`; `stop` ends the
// fetch between requests or breaks one off. Ok, or why the fetch ended early.
Status FetchSatnogsFrames(const FetchRequest& request, const LoadTarget& target,
                          const std::atomic<bool>& stop,
                          const std::function<void(const FetchProgress&)>& progress,
                          const ShareNotice& tell, FetchProgress& counts);

}  // namespace kestul::publish
