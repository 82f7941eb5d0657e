// Telemetry frames with chosen field values.
#include "support/field_packing.h"

#include "decode/frame_decoder.h"
#include "telemetry_encoder.h"

namespace kestul::testsupport {

std::string TelemetryFrame(const std::map<int, std::uint32_t>& fields) {
  framegen::TelemetryFrame bytes{};
  const auto& layout = TelemetryLayout();
  for (const auto& [channel, value] : fields) {
    // at throws std::out_of_range for a channel outside the layout. The map iterates in channel
    // order, so when 40 and 46 are both given, 46 writes its shared bits last.
    const FieldSpec& field = layout.at(static_cast<std::size_t>(channel));
    framegen::PutField(bytes, field.start, field.width, value);
  }
  std::string frame(1, '\0');
  frame.append(bytes.begin(), bytes.end());
  return frame;
}

}  // namespace kestul::testsupport
