// kestul-cli's dashboard outputs: the JSON Lines and line protocol exports (--jsonl, --lp) of
// batch and live runs and, live, the InfluxDB and MQTT publishers (--influx, --mqtt). They are
// record sinks beside the CSV stream; what they leave out or meet is told on standard error.
// And the fan-out of the records a run stores, which all of them sit behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/record_table.h"
#include "export/record_streams.h"
#include "load/record.h"
#include "options.h"
#include "publish/live_publishers.h"

namespace kestul::cli {

// The records a run stores: at most --max-records of them (one beyond the limit is not stored,
// and the load counts it as dropped), each handed to every output of the run in order: the
// limits, the CSV stream, the dashboard exports and publishers. So the exports hold exactly the
// records of the CSV. The values of the report record are kept as it passes.
class StoredFanOut : public RecordSink {
 public:
  // A `limit` below 0 means no limit; a `reportRecord` of 0 means no report.
  StoredFanOut(std::int64_t limit, std::int64_t reportRecord)
      : m_limit(limit), m_reportRecord(reportRecord) {}
  void SetSinks(std::vector<RecordSink*> sinks) { m_sinks = std::move(sinks); }
  void OnSourceStart(const SourceInfo& source) override;
  bool OnRecord(const Record& record) override;
  void OnSourceDone(const SourceEnd& end) override;

  std::int64_t Records() const { return m_records; }
  // The values of the report record, once it has passed.
  const std::optional<ChannelValues>& ReportValues() const { return m_reportValues; }

 private:
  std::int64_t m_limit;
  std::int64_t m_reportRecord;
  std::int64_t m_records = 0;
  std::optional<ChannelValues> m_reportValues;
  std::vector<RecordSink*> m_sinks;
};

class DashboardOutputs {
 public:
  // `live`: records are written out one by one and the publishers run.
  DashboardOutputs(const Options& options, bool live);
  ~DashboardOutputs();
  DashboardOutputs(const DashboardOutputs&) = delete;
  DashboardOutputs& operator=(const DashboardOutputs&) = delete;

  // Opens the exports ("-": `out`) and starts the publishers, before any reading. False after
  // telling what could not be opened.
  bool Open(std::FILE* out, std::FILE* err);
  // Where the frames go beside the CSV stream (none when no dashboard option was given).
  std::vector<RecordSink*> Destinations();
  // The JSON Lines and line protocol streams among the destinations.
  std::vector<exporting::RecordStream*> Streams();
  // Tells what the publishers have to say now.
  void TellNotices(std::FILE* err);
  // Completes the exports (or, `keep` false, leaves old files as they were) and stops the
  // publishers, telling every notice. False when an export could not be written or a
  // publisher lost points or messages.
  bool Finish(bool keep, std::FILE* err);

 private:
  bool StartPublishers(std::FILE* err);
  bool FinishStream(exporting::RecordStream& stream, bool keep, std::FILE* err);

  const Options& m_options;
  bool m_live;
  std::unique_ptr<exporting::JsonLinesStream> m_jsonl;
  std::unique_ptr<exporting::LineProtocolStream> m_lp;
  publish::LivePublishers m_publishers;
};

}  // namespace kestul::cli
