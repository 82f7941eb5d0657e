// A frame in a buffer handed to a record sink as a load would hand it: for tests that drive a
// sink (the archive, an export, a publisher) frame by frame.
#pragma once

#include "frame/frame_buffer.h"
#include "frame/reception.h"
#include "load/record.h"

namespace kestul::testsupport {

// The frame's record (decoded as every load decodes it) to the sink; the sink's answer.
bool FeedFrame(RecordSink& sink, const FrameBuffer& frame, const Reception& reception,
               SourceKind kind = SourceKind::kKissFile);

}  // namespace kestul::testsupport
