// The dashboard outputs of kestul-cli: opening, the publishers' settings from the command line,
// the notices and the end of a run.
#include "dashboard_outputs.h"

#include "archive_run.h"
#include "satnogs_run.h"

namespace kestul::cli {
namespace {

// Prints each notice on its own line after the program name, and after the `what` label when one
// is given.
void Tell(const std::vector<std::string>& notices, const char* what, std::FILE* err) {
  for (const std::string& notice : notices) {
    if (what != nullptr) {
      std::fprintf(err, "%s: %s: %s\n", kProgram, what, notice.c_str());
    } else {
      std::fprintf(err, "%s: %s\n", kProgram, notice.c_str());
    }
  }
}

}  // namespace

void StoredFanOut::OnSourceStart(const SourceInfo& source) {
  for (RecordSink* d : m_sinks) d->OnSourceStart(source);
}

// The limit is checked before counting, so with a limit of 3, records 1 to 3 are stored and the
// fourth returns false. The count is 1-based, so a reportRecord of 2 keeps the second record's
// values and 0 never matches. The return values of the sinks are not looked at.
bool StoredFanOut::OnRecord(const Record& record) {
  if (m_limit >= 0 && m_records >= m_limit) return false;
  ++m_records;
  if (m_records == m_reportRecord) m_reportValues = record.values;
  for (RecordSink* d : m_sinks) d->OnRecord(record);
  return true;
}

void StoredFanOut::OnSourceDone(const SourceEnd& end) {
  for (RecordSink* d : m_sinks) d->OnSourceDone(end);
}

DashboardOutputs::DashboardOutputs(const Options& options, bool live)
    : m_options(options), m_live(live) {}

DashboardOutputs::~DashboardOutputs() = default;

// JSON Lines is opened before line protocol, and each only when its path was given. A failure
// returns at once, so the later stream and the publishers are never started. Publishers start only
// in a live run.
bool DashboardOutputs::Open(std::FILE* out, std::FILE* err) {
  const std::pair<const std::optional<std::string>*, bool> streams[] = {
      {&m_options.jsonlPath, true}, {&m_options.lpPath, false}};
  for (const auto& [path, json] : streams) {
    if (!*path) continue;
    exporting::RecordStream* stream = nullptr;
    if (json) {
      m_jsonl = std::make_unique<exporting::JsonLinesStream>(m_live);
      stream = m_jsonl.get();
    } else {
      m_lp = std::make_unique<exporting::LineProtocolStream>(m_live);
      stream = m_lp.get();
    }
    const Status opened = stream->Open(**path, out);
    if (!opened) {
      std::fprintf(err, "%s: cannot write %s\n", kProgram, opened.Reason().c_str());
      return false;
    }
  }
  return m_live ? StartPublishers(err) : true;
}

// Options that were not given become empty strings, and the MQTT topic is changed only when one
// was given. With share, a station that cannot be resolved stops everything before any publisher
// starts.
bool DashboardOutputs::StartPublishers(std::FILE* err) {
  publish::PublishSettings settings;
  settings.influxUrl = m_options.influxUrl.value_or("");
  settings.mqttAddress = m_options.mqttAddress.value_or("");
  if (m_options.mqttTopic) settings.mqttTopic = *m_options.mqttTopic;
  settings.spoolDir = m_options.spoolDir.value_or("");
  settings.capturePath = m_options.capturePath.value_or("");
  settings.credentialsPath = m_options.credentialsPath.value_or("");
  if (m_options.share) {
    publish::SatnogsStation station;
    if (const Status resolved = SatnogsStationOf(m_options, true, station); !resolved) {
      std::fprintf(err, "%s: %s\n", kProgram, resolved.Reason().c_str());
      return false;
    }
    settings.satnogs = station;
    settings.archivePath = ArchivePathOf(m_options);
  }
  const Status started = m_publishers.Start(settings);
  if (!started) std::fprintf(err, "%s: %s\n", kProgram, started.Reason().c_str());
  return started.IsOk();
}

// The order is JSON Lines, then line protocol, then the publishers in the order they give them.
std::vector<RecordSink*> DashboardOutputs::Destinations() {
  std::vector<RecordSink*> destinations;
  if (m_jsonl) destinations.push_back(m_jsonl.get());
  if (m_lp) destinations.push_back(m_lp.get());
  for (RecordSink* publisher : m_publishers.Destinations()) {
    destinations.push_back(publisher);
  }
  return destinations;
}

std::vector<exporting::RecordStream*> DashboardOutputs::Streams() {
  std::vector<exporting::RecordStream*> streams;
  if (m_jsonl) streams.push_back(m_jsonl.get());
  if (m_lp) streams.push_back(m_lp.get());
  return streams;
}

void DashboardOutputs::TellNotices(std::FILE* err) {
  Tell(m_publishers.TakeNotices(), nullptr, err);
}

// Which stream this is comes from comparing its address with m_jsonl, so any other stream is
// treated as line protocol. Notices are told even when the file is then dropped.
bool DashboardOutputs::FinishStream(exporting::RecordStream& stream, bool keep, std::FILE* err) {
  const char* what = &stream == m_jsonl.get() ? "JSON Lines" : "line protocol";
  Tell(stream.Notices(), what, err);
  const std::string& path = &stream == m_jsonl.get() ? *m_options.jsonlPath : *m_options.lpPath;
  // Output to standard output ("-") cannot be held back, so it is always finished. Leaving a file
  // unwritten counts as success here.
  if (!keep && path != "-") {
    // Finish is what commits: a stream left unfinished leaves the old file as it was.
    std::fprintf(err, "%s: %s not written: not every FILE could be read\n", kProgram, path.c_str());
    return true;
  }
  const Status finished = stream.Finish();
  if (!finished) std::fprintf(err, "%s: cannot write %s\n", kProgram, finished.Reason().c_str());
  return finished.IsOk();
}

// Both exports are finished even after the first one fails, so both report their errors.
// Publishers are finished only if they were started.
bool DashboardOutputs::Finish(bool keep, std::FILE* err) {
  bool written = true;
  if (m_jsonl && !FinishStream(*m_jsonl, keep, err)) written = false;
  if (m_lp && !FinishStream(*m_lp, keep, err)) written = false;
  if (m_publishers.Running()) {
    Tell(m_publishers.Finish(), nullptr, err);
    if (m_publishers.Lost()) written = false;  // told with their numbers: the run failed
  }
  return written;
}

}  // namespace kestul::cli
