// What a load passes its frames through: the frame buffer, the destination of its telemetry
// frames and, when someone reads it, the frame log; and the one step every telemetry frame
// takes, from a file or from a live stream.
#pragma once

#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "load/frame_destination.h"
#include "load/frame_log.h"
#include "load/load_observer.h"

namespace kestul {

struct LoadTarget {
  FrameBuffer& frame;
  FrameDestination& destination;
  FrameLog* log = nullptr;  // no frame log is built without one
};

// The step for a telemetry frame in the buffer: its frame log line, then the frame to the
// destination. Counts what was stored and what the destination did not take; a frame that is
// not stored costs no log line once the log is full. True when the destination stored it.
bool StoreTelemetryFrame(const LoadTarget& target, const Reception& reception, LoadCounts& counts);

}  // namespace kestul
