// The live publishers: the spool folder, the credentials, starting and finishing.
#include "publish/live_publishers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestul::publish {
namespace {

// The folder part of `path`: "pass/capture.iq" gives "pass", "/capture.iq" gives "/", and a bare
// "capture.iq" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates `path` and the folders above it that are missing.
Status MakeFolders(const std::string& path) {
  // Each prefix ending before a slash is made in turn, then the whole path, so "/a/b" makes "/a"
  // and then "/a/b". The search starts at index 1 so that the leading slash of an absolute path
  // does not yield an empty part. The last pass uses npos, so substr takes all of `path`.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // A part that is already there (EEXIST) is passed over. The mode 0700 leaves the folders to
    // their owner only.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status::Failure(part + ": " + std::strerror(errno));
    }
    if (slash == std::string::npos) return Status::Ok();
  }
}

// Moves each string of `more` onto the end of `lines`, keeping their order.
void Append(std::vector<std::string>& lines, std::vector<std::string> more) {
  for (std::string& line : more) lines.push_back(std::move(line));
}

}  // namespace

Status MakeSpoolFolder(const PublishSettings& settings, std::string& folder) {
  if (!settings.spoolDir.empty()) {
    folder = settings.spoolDir;
  } else if (!settings.capturePath.empty()) {
    folder = FolderOf(settings.capturePath);
  } else {
    // XDG_CACHE_HOME counts only when it is an absolute path. An empty or relative value falls
    // through to HOME.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache != nullptr && cache[0] == '/') {
      folder = std::string(cache) + "/kestul";
    } else if (home != nullptr && home[0] != '\0') {
      folder = std::string(home) + "/.cache/kestul";
    } else {
      return Status::Failure("no cache folder (HOME is not set); give --spool-dir");
    }
  }
  // The folders are made for a given spoolDir or a capture folder too, where they usually exist
  // already.
  return MakeFolders(folder);
}

Status ReadCredentials(const PublishSettings& settings, std::string_view prefix,
                       Credentials& credentials) {
  credentials = CredentialsFromEnvironment(prefix);
  // With no credentials file, the environment's values stand alone.
  if (settings.credentialsPath.empty()) return Status::Ok();
  return ReadCredentialsFile(settings.credentialsPath, prefix, credentials);
}

LivePublishers::LivePublishers() = default;

LivePublishers::~LivePublishers() = default;

Status LivePublishers::Start(const PublishSettings& settings) {
  // Kept so that Finish can use the stop waits.
  m_settings = settings;
  if (!settings.influxUrl.empty()) {
    InfluxOptions influx;
    influx.url = settings.influxUrl;
    if (const Status made = MakeSpoolFolder(settings, influx.spoolFolder); !made) {
      return Status::Failure("cannot make the spool folder: " + made.Reason());
    }
    if (const Status read = ReadCredentials(settings, kInfluxPrefix, influx.credentials); !read) {
      return Status::Failure("cannot read credentials: " + read.Reason());
    }
    // The writer stays local until its Start succeeds. A failed start therefore leaves
    // m_influxWriter null and Running() false.
    auto writer = std::make_unique<InfluxWriter>(std::move(influx));
    if (const Status started = writer->Start(); !started) {
      return Status::Failure("InfluxDB: " + started.Reason());
    }
    m_influxWriter = std::move(writer);
    // The destination refers to *m_influxWriter, so it must go first. That is why each failure
    // below resets m_influx before m_influxWriter.
    m_influx = std::make_unique<InfluxDestination>(*m_influxWriter);
  }
  if (!settings.mqttAddress.empty()) {
    MqttOptions mqtt;
    if (!ParseMqttAddress(settings.mqttAddress, mqtt)) {
      // InfluxDB already runs at this point, so every MQTT failure undoes it to keep "nothing
      // runs" after a failure.
      m_influx.reset();
      m_influxWriter.reset();
      return Status::Failure("MQTT: the broker must be given as HOST:PORT, not \"" +
                             settings.mqttAddress + "\"");
    }
    // '+' and '#' are MQTT wildcards, which are meaningful only when subscribing, not in a topic
    // that is published to.
    if (settings.mqttTopic.empty() || settings.mqttTopic.find_first_of("+#") != std::string::npos) {
      m_influx.reset();
      m_influxWriter.reset();
      return Status::Failure("MQTT: the topic must be given and cannot hold + or #");
    }
    mqtt.topic = settings.mqttTopic;
    if (const Status read = ReadCredentials(settings, kMqttPrefix, mqtt.credentials); !read) {
      m_influx.reset();
      m_influxWriter.reset();
      return Status::Failure("cannot read credentials: " + read.Reason());
    }
    auto publisher = std::make_unique<MqttPublisher>(std::move(mqtt));
    if (const Status started = publisher->Start(); !started) {
      m_influx.reset();
      m_influxWriter.reset();
      return Status::Failure("MQTT: " + started.Reason());
    }
    m_mqttPublisher = std::move(publisher);
    m_mqtt = std::make_unique<MqttDestination>(*m_mqttPublisher);
  }
  // The share starts last and its Start gives no Status, so Start cannot fail once it runs.
  if (settings.satnogs) {
    m_share =
        std::make_unique<LiveShare>(*settings.satnogs, settings.shareTiming, settings.archivePath);
    m_share->Start();
  }
  return Status::Ok();
}

// The order is InfluxDB, then MQTT, then SatNOGS DB, for whichever publishers were started.
std::vector<RecordSink*> LivePublishers::Destinations() {
  std::vector<RecordSink*> destinations;
  if (m_influx) destinations.push_back(m_influx.get());
  if (m_mqtt) destinations.push_back(m_mqtt.get());
  if (m_share) destinations.push_back(m_share.get());
  return destinations;
}

std::vector<std::string> LivePublishers::TakeNotices() {
  std::vector<std::string> notices;
  if (m_influxWriter) Append(notices, m_influxWriter->TakeNotices());
  if (m_mqttPublisher) Append(notices, m_mqttPublisher->TakeNotices());
  if (m_share) Append(notices, m_share->TakeNotices());
  return notices;
}

// Stops the publishers one after another: InfluxDB, then MQTT, then the share. Each Stop can block
// for up to its own wait from m_settings.
std::vector<std::string> LivePublishers::Finish() {
  std::vector<std::string> lines;
  if (m_influxWriter) {
    const bool sent = m_influxWriter->Stop(m_settings.influxStopWait);
    for (const std::string& notice : m_influx->Notices()) lines.push_back("InfluxDB: " + notice);
    // This is taken after Stop, so it includes notices raised during the last send. It also
    // gathers those of MQTT and the share, which are still running here.
    Append(lines, TakeNotices());
    const InfluxStats stats = m_influxWriter->Stats();
    lines.push_back("InfluxDB: " + std::to_string(stats.sentPoints) + " points sent");
    if (stats.droppedPoints > 0) {
      // Lost() is set only by a drop count above zero, whether from the InfluxDB spool or the MQTT
      // queue.
      m_lost = true;
      lines.push_back("InfluxDB: " + std::to_string(stats.droppedPoints) +
                      " points lost: the spool " + m_influxWriter->SpoolPath() +
                      " could not take them (full, or the disk is)");
    }
    // False from Stop means points still wait in the spool; the next run's writer sends them
    // first.
    if (!sent) {
      lines.push_back("InfluxDB: points not sent yet wait in " + m_influxWriter->SpoolPath() +
                      " for the next run");
    }
  }
  if (m_mqttPublisher) {
    const bool sent = m_mqttPublisher->Stop(m_settings.mqttStopWait);
    Append(lines, TakeNotices());
    const MqttStats stats = m_mqttPublisher->Stats();
    lines.push_back("MQTT: " + std::to_string(stats.acknowledged) + " messages acknowledged");
    if (stats.dropped > 0) {
      m_lost = true;
      lines.push_back("MQTT: " + std::to_string(stats.dropped) +
                      " messages lost: the queue was full");
    }
    if (!sent) {
      lines.push_back("MQTT: " + std::to_string(stats.waiting) + " messages not acknowledged");
    }
  }
  if (m_share) {
    // The counts come from the share's Stop and are turned into one summary line.
    const ShareCounts counts = m_share->Stop(m_settings.shareStopWait);
    Append(lines, m_share->TakeNotices());
    lines.push_back(FormatShareCounts(counts));
  }
  return lines;
}

}  // namespace kestul::publish
