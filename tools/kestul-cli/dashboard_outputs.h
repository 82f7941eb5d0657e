// kestul-cli's dashboard outputs: the JSON Lines and line protocol exports (--jsonl, --lp) of
// batch and live runs and, live, the InfluxDB and MQTT publishers (--influx, --mqtt). They are
// frame destinations beside the CSV stream; what they leave out or meet is told on standard
// error.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/record_streams.h"
#include "load/record.h"
#include "options.h"
#include "publish/live_publishers.h"

namespace kestul::cli {

// Each record to the first sink (the CSV stream) and, when that one stored it, to the
// others: the exports hold the same records as the CSV, --max-records included.
class StoredFanOut : public RecordSink {
 public:
  StoredFanOut(RecordSink& first, std::vector<RecordSink*> others)
      : m_first(first), m_others(std::move(others)) {}
  void SetOthers(std::vector<RecordSink*> others) { m_others = std::move(others); }
  void OnSourceStart(const SourceInfo& source) override;
  bool OnRecord(const Record& record) override;
  void OnSourceDone(const SourceEnd& end) override;

 private:
  RecordSink& m_first;
  std::vector<RecordSink*> m_others;
};

class DashboardOutputs {
 public:
  // `live`: records are written out one by one and the publishers run.
  DashboardOutputs(const Options& options, bool live);
  ~DashboardOutputs();
  DashboardOutputs(const DashboardOutputs&) = delete;
  DashboardOutputs& operator=(const DashboardOutputs&) = delete;

  // Opens the exports and starts the publishers, before any reading. False after telling
  // what could not be opened.
  bool Open(std::FILE* err);
  // Where the frames go beside the CSV stream (none when no dashboard option was given).
  std::vector<RecordSink*> Destinations();
  // Tells what the publishers have to say now.
  void TellNotices(std::FILE* err);
  // Completes the exports (or, `keep` false, leaves old files as they were) and stops the
  // publishers, telling every notice. False when an export could not be written.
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
