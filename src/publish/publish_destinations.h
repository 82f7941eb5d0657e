// The publishers as record sinks: a live load (or any load) hands its records to them beside
// its other sinks (RecordFanOut). Each record is formatted and handed on at once; the publishers'
// own threads do the network work, so a destination never waits.
//
//   InfluxWriter writer(options);  writer.Start();
//   InfluxDestination influx(writer);
//   RecordFanOut out({&table, &influx});  ... the live load ...
//   writer.Stop(5 s);  influx.Notices() and writer.TakeNotices() to tell.
#pragma once

#include <string>
#include <vector>

#include "decode/record_table.h"
#include "export/jsonl_format.h"
#include "export/line_protocol.h"
#include "export/record_streams.h"
#include "load/record.h"
#include "publish/influx_writer.h"
#include "publish/mqtt_publisher.h"

namespace kestul::publish {

// Line protocol points to an InfluxWriter, counted as the .lp file counts them.
class InfluxDestination : public RecordSink {
 public:
  explicit InfluxDestination(InfluxWriter& writer) : m_writer(writer) {}
  bool OnRecord(const Record& record) override;
  const exporting::StreamCounts& Counts() const { return m_counts; }
  std::vector<std::string> Notices() const { return exporting::LineProtocolNotices(m_counts); }

 private:
  InfluxWriter& m_writer;
  exporting::LineProtocolWriter m_lines;
  exporting::SharedPointCounter m_shared;
  exporting::StreamCounts m_counts;
  std::string m_text;
};

// One JSON Lines record (without its LF) per MQTT message.
class MqttDestination : public RecordSink {
 public:
  explicit MqttDestination(MqttPublisher& publisher) : m_publisher(publisher) {}
  bool OnRecord(const Record& record) override;

 private:
  MqttPublisher& m_publisher;
  exporting::JsonLineWriter m_json;
  std::string m_text;
};

}  // namespace kestul::publish
