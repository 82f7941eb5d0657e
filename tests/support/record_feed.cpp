// Frames to record sinks for tests: see record_feed.h.
#include "support/record_feed.h"

#include "load/load_target.h"

namespace kestul::testsupport {

bool FeedFrame(RecordSink& sink, const FrameBuffer& frame, const Reception& reception,
               SourceKind kind) {
  Record record;
  MakeRecord(frame, reception, record);
  record.sourceKind = kind;
  return sink.OnRecord(record);
}

}  // namespace kestul::testsupport
