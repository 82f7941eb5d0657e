// The publishers' frame destinations.
#include "publish/publish_destinations.h"

#include "decode/frame_decoder.h"

namespace kestul::publish {

void InfluxDestination::OnSourceStart(const SourceInfo& source) {
  m_source = std::string(exporting::SourceKindName(source.kind));
}

bool InfluxDestination::OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) {
  DecodeValues(frame, m_values);
  m_text.clear();
  exporting::AppendCountedPoint(
      m_text, m_lines, m_shared, m_counts,
      {frame.TimestampLabel(), reception.utcMillis, m_source, reception.station}, m_values);
  m_writer.Submit(m_text);
  return true;
}

void MqttDestination::OnSourceStart(const SourceInfo& source) {
  m_source = std::string(exporting::SourceKindName(source.kind));
}

bool MqttDestination::OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) {
  DecodeValues(frame, m_values);
  m_text.clear();
  m_json.Append(m_text, {frame.TimestampLabel(), reception.utcMillis, m_source, reception.station},
                m_values);
  if (!m_text.empty() && m_text.back() == '\n') m_text.pop_back();
  m_publisher.Publish(m_text);
  return true;
}

}  // namespace kestul::publish
