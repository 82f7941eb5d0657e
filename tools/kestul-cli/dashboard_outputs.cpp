// The dashboard outputs of kestul-cli: opening, the publishers' settings and credentials, the
// notices and the end of a run.
#include "dashboard_outputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "publish/credentials.h"

namespace kestul::cli {
namespace {

constexpr std::chrono::seconds kInfluxStopWait{10};
constexpr std::chrono::seconds kMqttStopWait{5};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates `path` and the folders above it that are missing. False (with `reason`) on failure.
bool MakeFolders(const std::string& path, std::string& reason) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      reason = part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// The environment's credentials of `prefix`, then those of --credentials over them.
bool ReadCredentials(const Options& options, std::string_view prefix,
                     publish::Credentials& credentials, std::FILE* err) {
  credentials = publish::CredentialsFromEnvironment(prefix);
  if (!options.credentialsPath) return true;
  const Status read = publish::ReadCredentialsFile(*options.credentialsPath, prefix, credentials);
  if (!read)
    std::fprintf(err, "%s: cannot read credentials: %s\n", kProgram, read.Reason().c_str());
  return read.IsOk();
}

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
  m_first.OnSourceStart(source);
  for (FrameDestination* d : m_others) d->OnSourceStart(source);
}

bool StoredFanOut::OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) {
  if (!m_first.OnTelemetryFrame(frame, reception)) return false;
  for (FrameDestination* d : m_others) d->OnTelemetryFrame(frame, reception);
  return true;
}

void StoredFanOut::OnSourceDone(bool complete) {
  m_first.OnSourceDone(complete);
  for (FrameDestination* d : m_others) d->OnSourceDone(complete);
}

bool SpoolFolder(const Options& options, std::string& folder, std::string& reason) {
  if (options.spoolDir) {
    folder = *options.spoolDir;
  } else if (options.capturePath) {
    folder = FolderOf(*options.capturePath);
  } else {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache != nullptr && cache[0] == '/') {
      folder = std::string(cache) + "/kestul";
    } else if (home != nullptr && home[0] != '\0') {
      folder = std::string(home) + "/.cache/kestul";
    } else {
      reason = "no cache folder (HOME is not set); give --spool-dir";
      return false;
    }
  }
  return MakeFolders(folder, reason);
}

DashboardOutputs::DashboardOutputs(const Options& options, bool live)
    : m_options(options), m_live(live) {}

DashboardOutputs::~DashboardOutputs() = default;

bool DashboardOutputs::Open(std::FILE* err) {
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
    const Status opened = stream->Open(**path);
    if (!opened) {
      std::fprintf(err, "%s: cannot write %s: %s\n", kProgram, (*path)->c_str(),
                   opened.Reason().c_str());
      return false;
    }
  }
  return m_live ? StartPublishers(err) : true;
}

bool DashboardOutputs::StartPublishers(std::FILE* err) {
  if (m_options.influxUrl) {
    publish::InfluxOptions influx;
    influx.url = *m_options.influxUrl;
    std::string reason;
    if (!SpoolFolder(m_options, influx.spoolFolder, reason)) {
      std::fprintf(err, "%s: cannot make the spool folder: %s\n", kProgram, reason.c_str());
      return false;
    }
    if (!ReadCredentials(m_options, publish::kInfluxPrefix, influx.credentials, err)) return false;
    m_influxWriter = std::make_unique<publish::InfluxWriter>(std::move(influx));
    const Status started = m_influxWriter->Start();
    if (!started) {
      std::fprintf(err, "%s: InfluxDB: %s\n", kProgram, started.Reason().c_str());
      return false;
    }
    m_influx = std::make_unique<publish::InfluxDestination>(*m_influxWriter);
  }
  if (m_options.mqttAddress) {
    publish::MqttOptions mqtt;
    publish::ParseMqttAddress(*m_options.mqttAddress, mqtt);  // checked with the command line
    if (m_options.mqttTopic) mqtt.topic = *m_options.mqttTopic;
    if (!ReadCredentials(m_options, publish::kMqttPrefix, mqtt.credentials, err)) return false;
    m_mqttPublisher = std::make_unique<publish::MqttPublisher>(std::move(mqtt));
    const Status started = m_mqttPublisher->Start();
    if (!started) {
      std::fprintf(err, "%s: MQTT: %s\n", kProgram, started.Reason().c_str());
      return false;
    }
    m_mqtt = std::make_unique<publish::MqttDestination>(*m_mqttPublisher);
  }
  return true;
}

std::vector<FrameDestination*> DashboardOutputs::Destinations() {
  std::vector<FrameDestination*> destinations;
  if (m_jsonl) destinations.push_back(m_jsonl.get());
  if (m_lp) destinations.push_back(m_lp.get());
  if (m_influx) destinations.push_back(m_influx.get());
  if (m_mqtt) destinations.push_back(m_mqtt.get());
  return destinations;
}

void DashboardOutputs::TellNotices(std::FILE* err) {
  if (m_influxWriter) Tell(m_influxWriter->TakeNotices(), nullptr, err);
  if (m_mqttPublisher) Tell(m_mqttPublisher->TakeNotices(), nullptr, err);
}

bool DashboardOutputs::FinishStream(exporting::RecordStream& stream, bool keep, std::FILE* err) {
  const char* what = &stream == m_jsonl.get() ? "JSON Lines" : "line protocol";
  Tell(stream.Notices(), what, err);
  const std::string& path = &stream == m_jsonl.get() ? *m_options.jsonlPath : *m_options.lpPath;
  if (!keep && path != "-") {
    // Finish is what commits: a stream left unfinished leaves the old file as it was.
    std::fprintf(err, "%s: %s not written: not every FILE could be read\n", kProgram, path.c_str());
    return true;
  }
  const Status finished = stream.Finish();
  if (!finished) std::fprintf(err, "%s: cannot write %s\n", kProgram, finished.Reason().c_str());
  return finished.IsOk();
}

bool DashboardOutputs::Finish(bool keep, std::FILE* err) {
  bool written = true;
  if (m_jsonl && !FinishStream(*m_jsonl, keep, err)) written = false;
  if (m_lp && !FinishStream(*m_lp, keep, err)) written = false;
  if (m_influxWriter) {
    const bool sent = m_influxWriter->Stop(kInfluxStopWait);
    Tell(m_influx->Notices(), "InfluxDB", err);
    TellNotices(err);
    const publish::InfluxStats stats = m_influxWriter->Stats();
    std::fprintf(err, "%s: InfluxDB: %lld points sent\n", kProgram,
                 static_cast<long long>(stats.sentPoints));
    if (!sent) {
      std::fprintf(err, "%s: InfluxDB: points not sent yet wait in %s for the next run\n", kProgram,
                   m_influxWriter->SpoolPath().c_str());
    }
  }
  if (m_mqttPublisher) {
    const bool sent = m_mqttPublisher->Stop(kMqttStopWait);
    TellNotices(err);
    const publish::MqttStats stats = m_mqttPublisher->Stats();
    std::fprintf(err, "%s: MQTT: %lld messages acknowledged\n", kProgram,
                 static_cast<long long>(stats.acknowledged));
    if (!sent) {
      std::fprintf(err, "%s: MQTT: %zu messages not acknowledged\n", kProgram, stats.waiting);
    }
  }
  return written;
}

}  // namespace kestul::cli
