// The publishers of a live pass as one piece, for kestul-cli and the window alike: which run
// (an InfluxDB write URL, an MQTT broker, sharing with the SatNOGS DB), where InfluxDB points
// wait while the server is away,
// the credentials (environment, then a file), the frame destinations, and what they have to
// tell while the pass runs and when it ends. What it tells is text; the caller shows it (the
// CLI on standard error, the window in its status line).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/status.h"
#include "load/record.h"
#include "publish/credentials.h"
#include "publish/influx_writer.h"
#include "publish/mqtt_publisher.h"
#include "publish/publish_destinations.h"
#include "publish/satnogs_share.h"

namespace kestul::publish {

struct PublishSettings {
  std::string influxUrl;    // empty: no InfluxDB
  std::string mqttAddress;  // HOST:PORT; empty: no MQTT
  std::string mqttTopic{kDefaultMqttTopic};
  std::string spoolDir;         // empty: beside the capture, else the user's cache folder
  std::string capturePath;      // the live capture, empty when there is none
  std::string credentialsPath;  // NAME=value file read over the environment; empty: none
  std::chrono::milliseconds influxStopWait{10000};
  std::chrono::milliseconds mqttStopWait{5000};
  // Each frame shared with the SatNOGS DB as it arrives (none: not shared); the submissions are
  // kept in the archive at `archivePath`, whose writer takes the same frames.
  std::optional<SatnogsStation> satnogs;
  std::string archivePath;
  ShareTiming shareTiming;
  std::chrono::milliseconds shareStopWait{10000};
};

// The folder where InfluxDB points wait while the server is away: `spoolDir`, else the
// capture's folder, else $XDG_CACHE_HOME/kestul (or ~/.cache/kestul), created when missing.
// Fails with the reason when it cannot be made.
Status MakeSpoolFolder(const PublishSettings& settings, std::string& folder);

// The environment's credentials of `prefix`, then those of the credentials file over them.
Status ReadCredentials(const PublishSettings& settings, std::string_view prefix,
                       Credentials& credentials);

class LivePublishers {
 public:
  LivePublishers();
  // Stops what still runs with the publishers' own short waits.
  ~LivePublishers();
  LivePublishers(const LivePublishers&) = delete;
  LivePublishers& operator=(const LivePublishers&) = delete;

  // Starts the publishers that `settings` asks for (none: nothing to do). Fails with
  // "cannot make the spool folder: ...", "cannot read credentials: ...", "InfluxDB: ..." or
  // "MQTT: ..."; then nothing runs.
  Status Start(const PublishSettings& settings);
  bool Running() const {
    return m_influxWriter != nullptr || m_mqttPublisher != nullptr || m_share != nullptr;
  }
  // Where the frames go (none when no publisher runs).
  std::vector<RecordSink*> Destinations();
  // What the publishers have to tell now (each text begins with "InfluxDB", "MQTT" or
  // "SatNOGS DB").
  std::vector<std::string> TakeNotices();
  // Sends what is left, waiting up to the settings' waits for the servers, and stops. The
  // lines it returns tell the rest: the notices, what was sent, what was left waiting.
  // Blocks for as long as it waits: the window calls it away from its own thread.
  std::vector<std::string> Finish();
  // After Finish: whether points or messages were lost (a full spool or queue), which the
  // lines of Finish tell with their numbers.
  bool Lost() const { return m_lost; }

 private:
  PublishSettings m_settings;
  std::unique_ptr<InfluxWriter> m_influxWriter;
  std::unique_ptr<InfluxDestination> m_influx;
  std::unique_ptr<MqttPublisher> m_mqttPublisher;
  std::unique_ptr<MqttDestination> m_mqtt;
  std::unique_ptr<LiveShare> m_share;
  bool m_lost = false;
};

}  // namespace kestul::publish
