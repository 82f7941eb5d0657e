// Where a load's telemetry frames go. A load (a file, a live connection) hands every telemetry
// frame to one destination; the record table of the window, the CSV stream of the batch
// decoder, the mission archive and the dashboard exports are destinations side by side, and a
// FanOut passes each frame to several.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/frame_buffer.h"
#include "frame/reception.h"

namespace kestul {

enum class SourceKind { kKissFile, kSatnogsFile, kLive };

struct SourceInfo {
  SourceKind kind = SourceKind::kKissFile;
  std::string name;  // the file's path, or host:port of a live connection
};

class FrameDestination {
 public:
  virtual ~FrameDestination() = default;
  // A source begins: a file is about to be read, a live connection is up.
  virtual void OnSourceStart(const SourceInfo& /*source*/) {}
  // A telemetry frame in the buffer, its label set. False when it was not stored (a full
  // table); the load counts it as dropped.
  virtual bool OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) = 0;
  // The source has ended; `complete` is false when it was stopped or could not be read to its
  // end.
  virtual void OnSourceDone(bool /*complete*/) {}
};

// Each frame to every destination, in order; the first one decides whether it was stored.
class FanOut : public FrameDestination {
 public:
  explicit FanOut(std::vector<FrameDestination*> destinations)
      : m_destinations(std::move(destinations)) {}
  void OnSourceStart(const SourceInfo& source) override {
    for (FrameDestination* d : m_destinations) d->OnSourceStart(source);
  }
  bool OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) override {
    bool stored = true;
    bool first = true;
    for (FrameDestination* d : m_destinations) {
      const bool ok = d->OnTelemetryFrame(frame, reception);
      if (first) stored = ok;
      first = false;
    }
    return stored;
  }
  void OnSourceDone(bool complete) override {
    for (FrameDestination* d : m_destinations) d->OnSourceDone(complete);
  }

 private:
  std::vector<FrameDestination*> m_destinations;
};

}  // namespace kestul
