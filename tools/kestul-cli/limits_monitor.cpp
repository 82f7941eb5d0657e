// The limits of a kestul-cli run.
#include "limits_monitor.h"

#include "export/number_format.h"
#include "limits/episode_report.h"
#include "limits/limits_file.h"
#include "options.h"

namespace kestul::cli {

// The tracker's callback captures this, so every episode event it reports reaches this object's
// OnEvent.
LimitsMonitor::LimitsMonitor(const LimitSet& limits, std::FILE* messages)
    : m_limits(limits),
      m_messages(messages),
      m_stage(limits),
      m_tracker(limits, [this](const EpisodeEvent& event) { OnEvent(event); }) {}

std::unique_ptr<LimitsMonitor> LimitsMonitor::Load(const std::string& path, std::FILE* messages,
                                                   std::FILE* err) {
  // Issues are printed even when the file was read, so warnings still show. Only a failed read
  // gives null.
  const LimitsResult result = ReadLimitsFile(path, true);
  for (const LimitsIssue& issue : result.issues) {
    std::fprintf(err, "%s: %s\n", kProgram, issue.Text().c_str());
  }
  if (!result.read) return nullptr;
  return std::make_unique<LimitsMonitor>(result.limits, messages);
}

void LimitsMonitor::Feed(const Record& record) { m_tracker.Feed(record); }

// Opened episodes are counted. Every event is printed and flushed at once. Only closed episodes go
// to the report, as one JSON line reusing m_line. After the first failed report write, no further
// lines are attempted.
void LimitsMonitor::OnEvent(const EpisodeEvent& event) {
  if (event.kind == EpisodeEventKind::kOpened) ++m_episodes;
  if (m_messages != nullptr) {
    std::fprintf(m_messages, "%s: %s\n", kProgram, EpisodeMessage(event, m_limits).c_str());
    std::fflush(m_messages);
  }
  if (event.kind != EpisodeEventKind::kClosed || !m_report || m_reportFailed) return;
  m_line.clear();
  AppendEpisodeJson(event.episode, m_line);
  if (!m_report(m_line)) m_reportFailed = true;
}

// A nonzero status from the run wins; otherwise the worst limit level reached sets the status.
int LimitsMonitor::ExitStatus(int status) const {
  return status != 0 ? status : LimitsExitStatus(WorstLevel());
}

}  // namespace kestul::cli
