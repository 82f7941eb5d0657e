// Publishing of the window's live connection: the InfluxDB writer and the MQTT publisher set in
// the connect dialog, started with the connection and fed every frame it receives (as frame
// destinations beside the table and the archive). Their network work runs on their own
// threads; what they tell is polled by a timer and kept for the status line. At the end they
// send what is left on a thread of their own, so that the window never waits for a server.
//
// Credentials come from KESTUL_INFLUX_* and KESTUL_MQTT_* in the environment, then from the
// user's credentials file ($XDG_CONFIG_HOME/kestul/credentials, lines NAME=value) when there
// is one; InfluxDB points wait beside the capture while the server is away, as in kestul-cli.
// Frames shared with the SatNOGS DB have their submissions kept in the mission archive.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "live/connect_dialog.h"
#include "load/record.h"

class QTimer;

namespace kestul::publish {
class LivePublishers;
}

namespace kestul::ui {

// The user's credentials file: "credentials" beside the user's conf.ini.
QString UserCredentialsFilePath();

class LivePublishing : public QObject {
  Q_OBJECT
 public:
  // How often the publishers' notices are fetched for the status line.
  static constexpr int kNoticeMs = 200;

  explicit LivePublishing(QObject* parent = nullptr);
  // Waits for publishers still sending what was left (bounded by their waits).
  ~LivePublishing() override;

  // Starts the publishers that `settings` asks for; nothing to do when it asks for none.
  // False, with the reason in `error`, when one cannot start (a URL with credentials in it, a
  // broker that is not HOST:PORT, a credentials file that cannot be read); then none runs.
  bool Start(const LiveSettings& settings, QString& error);
  // The frame destinations of the running publishers (none when none runs).
  std::vector<RecordSink*> Destinations();
  // The running publishers' latest notices, for the status line.
  QStringList StatusParts() const;
  // How long the end waits for the servers (InfluxDB 10 s and MQTT 5 s unless tests shorten
  // them); what InfluxDB has not taken by then waits in the spool for the next connection.
  void SetStopWaits(std::chrono::milliseconds influx, std::chrono::milliseconds mqtt);
  // How long the end waits for the SatNOGS DB to take what is queued (10 s); what it has not
  // taken by then waits in the archive for a later share.
  void SetShareStopWait(std::chrono::milliseconds wait) { m_shareStopWait = wait; }
  // The last session's publishers are still sending what was left.
  bool Finishing() const { return m_finishing; }
  // Hands the running publishers to a thread that sends what is left and stops them; Finished
  // comes when it has (unless `tell` is false). Nothing happens when none runs.
  void Finish(bool tell = true);

 signals:
  // A publisher told something new: StatusParts has changed.
  void StatusChanged();
  // The publishers of the last session have stopped: what they sent and what is left.
  void Finished(const QStringList& lines);

 private:
  void FetchNotices();

  std::unique_ptr<publish::LivePublishers> m_publishers;
  QTimer* m_noticeTimer;
  std::chrono::milliseconds m_influxStopWait{10000};
  std::chrono::milliseconds m_mqttStopWait{5000};
  std::chrono::milliseconds m_shareStopWait{10000};
  QString m_influxNote;   // the writer's latest notice
  QString m_mqttNote;     // the publisher's latest notice
  QString m_satnogsNote;  // the SatNOGS share's latest notice
  std::thread m_finisher;
  bool m_finishing = false;
};

}  // namespace kestul::ui
