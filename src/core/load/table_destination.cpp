// The record table as a load's destination.
#include "load/table_destination.h"

#include "decode/frame_decoder.h"

namespace kestul {

bool TableDestination::OnTelemetryFrame(const FrameBuffer& frame, const Reception& /*reception*/) {
  return DecodeTelemetryFrame(frame, m_table);
}

}  // namespace kestul
