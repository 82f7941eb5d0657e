// Live publishing in the window: starting the publishers from the dialog's settings, their
// notices for the status line, and their end away from the window's thread.
#include "live/live_publishing.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include "install_layout.h"
#include "publish/live_publishers.h"
#include "publish/satnogs_protocol.h"

namespace kestul::ui {

// Takes the directory of UserSettingsFilePath and appends "/credentials"; Start passes the path on
// only when that file exists.
QString UserCredentialsFilePath() {
  return QFileInfo(UserSettingsFilePath()).absolutePath() + "/credentials";
}

// The timer belongs to this object and fires every kNoticeMs (200 ms). Only Start starts it and
// only Finish stops it, so notices are polled only while publishers run.
LivePublishing::LivePublishing(QObject* parent) : QObject(parent), m_noticeTimer(new QTimer(this)) {
  m_noticeTimer->setInterval(kNoticeMs);
  connect(m_noticeTimer, &QTimer::timeout, this, &LivePublishing::FetchNotices);
}

// The finisher thread captures `this`, so it must be joined before the members go. Closing
// therefore waits at most the stop waits of the last publishers.
LivePublishing::~LivePublishing() {
  if (m_finisher.joinable()) m_finisher.join();
}

// Start copies these waits into the publishers' settings, so a change applies only to publishers
// started afterwards.
void LivePublishing::SetStopWaits(std::chrono::milliseconds influx,
                                  std::chrono::milliseconds mqtt) {
  m_influxStopWait = influx;
  m_mqttStopWait = mqtt;
}

namespace {

// The station and satellite of sharing with the SatNOGS DB from the connect dialog's fields
// (the position a locator, or "latitude, longitude") and conf.ini's URL and rate, checked.
Status SatnogsStationOf(const LiveSettings& settings, publish::SatnogsStation& station) {
  // A field counts as given when it is not empty. The name is the label the resolver's reasons
  // quote.
  auto text = [](const QString& value, const char* name) {
    return publish::SatnogsSettingText{value.toStdString(), name, !value.isEmpty()};
  };
  publish::SatnogsSettingTexts texts;
  texts.callsign = text(settings.callsign, "Callsign");
  texts.noradId = text(settings.noradId, "NORAD ID");
  texts.url = text(settings.satnogsUrl, "SATNOGS_URL in conf.ini");
  texts.rate = text(settings.shareRate, "SHARE_RATE in conf.ini");
  // Two numbers are latitude and longitude; anything else is a locator.
  const QStringList numbers =
      settings.position.split(QRegularExpression("[,;\\s]+"), Qt::SkipEmptyParts);
  // The position is split on commas, semicolons and whitespace. For example, "52.1, 4.3" gives two
  // numbers and is read as latitude and longitude, while a single word is taken as a locator.
  bool latitudeNumber = false;
  bool longitudeNumber = false;
  if (numbers.size() == 2) {
    numbers[0].toDouble(&latitudeNumber);
    numbers[1].toDouble(&longitudeNumber);
  }
  if (latitudeNumber && longitudeNumber) {
    texts.latitude = text(numbers[0], "Station position (latitude)");
    texts.longitude = text(numbers[1], "Station position (longitude)");
  } else {
    texts.locator = text(settings.position, "Station position");
    // Any reason about latitude or longitude then names the dialog's one position field.
    texts.latitude.name = texts.longitude.name = "Station position";
  }
  const Status resolved = publish::ResolveSatnogsStation(texts, true, station);
  station.version = "kestul-decoder";
  return resolved;
}

}  // namespace

bool LivePublishing::Start(const LiveSettings& settings, QString& error) {
  // Nothing is started again while publishers run, and nothing at all when no destination is asked
  // for. Destinations is then empty.
  if (m_publishers ||
      (settings.influxUrl.isEmpty() && settings.mqttAddress.isEmpty() && !settings.shareSatnogs)) {
    return true;
  }
  publish::PublishSettings wanted;
  if (settings.shareSatnogs) {
    publish::SatnogsStation station;
    if (const Status resolved = SatnogsStationOf(settings, station); !resolved) {
      error = "SatNOGS DB: " + QString::fromStdString(resolved.Reason());
      return false;
    }
    // Checked only after the station resolves, so a bad callsign or position is reported first.
    if (settings.archivePath.empty()) {
      error =
          "SatNOGS DB: sharing keeps each frame's submission in the mission archive, which is "
          "off (ARCHIVE in conf.ini)";
      return false;
    }
    wanted.satnogs = station;
    wanted.archivePath = settings.archivePath;
    wanted.shareStopWait = m_shareStopWait;
  }
  wanted.influxUrl = settings.influxUrl.toStdString();
  wanted.mqttAddress = settings.mqttAddress.toStdString();
  wanted.mqttTopic = settings.mqttTopic.toStdString();
  wanted.capturePath = QFile::encodeName(settings.capturePath).toStdString();
  wanted.influxStopWait = m_influxStopWait;
  wanted.mqttStopWait = m_mqttStopWait;
  const QString credentials = UserCredentialsFilePath();
  if (QFileInfo::exists(credentials)) {
    wanted.credentialsPath = QFile::encodeName(credentials).toStdString();
  }
  // These are built locally and moved into m_publishers only on success, so a failed start leaves
  // none running.
  auto publishers = std::make_unique<publish::LivePublishers>();
  const Status started = publishers->Start(wanted);
  if (!started) {
    error = QString::fromStdString(started.Reason());
    return false;
  }
  m_publishers = std::move(publishers);
  // Clearing the notes keeps the previous session's notices off the new status line.
  m_influxNote.clear();
  m_mqttNote.clear();
  m_satnogsNote.clear();
  m_noticeTimer->start();
  return true;
}

std::vector<RecordSink*> LivePublishing::Destinations() {
  return m_publishers ? m_publishers->Destinations() : std::vector<RecordSink*>{};
}

QStringList LivePublishing::StatusParts() const {
  QStringList parts;
  if (!m_influxNote.isEmpty()) parts << m_influxNote;
  if (!m_mqttNote.isEmpty()) parts << m_mqttNote;
  if (!m_satnogsNote.isEmpty()) parts << m_satnogsNote;
  return parts;
}

void LivePublishing::FetchNotices() {
  if (!m_publishers) return;
  bool changed = false;
  for (const std::string& notice : m_publishers->TakeNotices()) {
    const QString text = QString::fromStdString(notice);
    // Routing is by prefix: notices starting with "MQTT" or "SatNOGS" go to their note, and every
    // other notice goes to InfluxDB's. Each note keeps only the latest notice.
    QString& note = text.startsWith("MQTT")      ? m_mqttNote
                    : text.startsWith("SatNOGS") ? m_satnogsNote
                                                 : m_influxNote;
    changed = changed || note != text;
    note = text;
  }
  if (changed) emit StatusChanged();
}

void LivePublishing::Finish(bool tell) {
  if (!m_publishers) return;
  m_noticeTimer->stop();
  // A finisher from an earlier session must be joined before a new thread is assigned; assigning
  // to a joinable std::thread terminates the program.
  if (m_finisher.joinable()) m_finisher.join();
  m_influxNote.clear();
  m_mqttNote.clear();
  m_satnogsNote.clear();
  // This stays true until the queued lambda below runs, and Connect refuses to start a session
  // while it is set.
  m_finishing = true;
  // Shared ownership lets the thread keep the publishers alive after the member is emptied.
  std::shared_ptr<publish::LivePublishers> publishers(std::move(m_publishers));
  m_finisher = std::thread([this, publishers, tell] {
    const std::vector<std::string> told = publishers->Finish();
    QStringList lines;
    for (const std::string& line : told) lines << QString::fromStdString(line);
    // The call is queued, so the flag and the signal change on this object's thread. With `tell`
    // false, as after a failed capture, no Finished is emitted.
    QMetaObject::invokeMethod(
        this,
        [this, lines, tell] {
          m_finishing = false;
          if (tell) emit Finished(lines);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace kestul::ui
