// The publishers' record sinks.
#include "publish/publish_destinations.h"

namespace kestul::publish {

bool InfluxDestination::OnRecord(const Record& record) {
  // m_text is cleared and reused for every record, so its buffer is allocated only once.
  m_text.clear();
  exporting::AppendCountedPoint(m_text, m_lines, m_shared, m_counts, exporting::OriginOf(record),
                                record.values);
  m_writer.Submit(m_text);
  return true;
}

bool MqttDestination::OnRecord(const Record& record) {
  m_text.clear();
  m_json.Append(m_text, exporting::OriginOf(record), record.values);
  // JsonLineWriter ends each record with a line feed; it is cut off so that each MQTT message
  // holds exactly one record.
  if (!m_text.empty() && m_text.back() == '\n') m_text.pop_back();
  m_publisher.Publish(m_text);
  return true;
}

}  // namespace kestul::publish
