// kestul-cli --limits: the limits file read and told, the episodes of a run found from the
// records it stores (the monitor is one of the run's record sinks), the episode report (one
// JSON object per line), the live messages and the exit status of the worst episode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "decode/record_table.h"
#include "limits/episode_tracker.h"
#include "limits/limit_set.h"
#include "load/record.h"

namespace kestul::cli {

class LimitsMonitor : public RecordSink {
 public:
  // Receives each report line ("\n" included); false when it could not be written.
  using ReportWriter = std::function<bool(std::string_view)>;

  // `messages` (may be null) hears every episode as it opens, turns red and closes: the live
  // run prints them on standard error.
  LimitsMonitor(const LimitSet& limits, std::FILE* messages);

  // Reads the file at `path`, telling every issue on `err` ("kestul-cli: file:line: reason").
  // Null when the file could not be read at all (told too); the usable part of a file with
  // bad lines applies.
  static std::unique_ptr<LimitsMonitor> Load(const std::string& path, std::FILE* messages,
                                             std::FILE* err);

  // Where the report lines go; without a writer no report is made.
  void SetReport(ReportWriter writer) { m_report = std::move(writer); }

  // The stage that judges each record of the load before the outputs see it (LoadTarget::step).
  LimitsStage& Stage() { return m_stage; }
  // One decoded record, judged by Stage() (or here when it was not).
  void Feed(const Record& record);
  // A stored record of the run: fed. Always true.
  bool OnRecord(const Record& record) override {
    Feed(record);
    return true;
  }
  // The input has ended: open episodes close and are reported.
  void Finish() { m_tracker.Finish(); }

  LimitLevel WorstLevel() const { return m_tracker.WorstLevel(); }
  std::int64_t EpisodeCount() const { return m_episodes; }
  bool ReportFailed() const { return m_reportFailed; }
  // The exit status of a run that would end with `status` without limits: 1 and 2 stay.
  int ExitStatus(int status) const;

 private:
  void OnEvent(const EpisodeEvent& event);

  LimitSet m_limits;
  std::FILE* m_messages;
  ReportWriter m_report;
  std::string m_line;
  std::int64_t m_episodes = 0;
  bool m_reportFailed = false;
  LimitsStage m_stage;
  EpisodeTracker m_tracker;
};

}  // namespace kestul::cli
