// The dialog of "Connect to KISS TNC...": where the TNC serves its KISS TCP port, the file
// that keeps a capture of everything received, where the records are published while the
// connection lasts (an InfluxDB write URL, an MQTT broker and topic; both optional), and
// whether each frame is shared with the SatNOGS DB (with the station's callsign and position
// and the satellite's NORAD ID, proposed from conf.ini). The servers' credentials are not
// asked here: they come from the environment or the user's credentials file, as for
// kestul-cli.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <string>
#include <utility>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kestul::ui {

// Dire Wolf serves KISS on this port unless told otherwise.
inline constexpr int kDefaultKissPort = 8001;
inline constexpr const char* kDefaultMqttTopicText = "kestul/telemetry";

struct LiveSettings {
  LiveSettings() = default;
  // Where to connect and the capture; not published.
  LiveSettings(QString tncHost, int tncPort, QString capture)
      : host(std::move(tncHost)), port(tncPort), capturePath(std::move(capture)) {}

  QString host;
  int port = kDefaultKissPort;
  QString capturePath;  // every frame received is appended to this file
  QString influxUrl;    // InfluxDB write URL; empty: not published to InfluxDB
  QString mqttAddress;  // MQTT broker HOST:PORT; empty: not published over MQTT
  QString mqttTopic = kDefaultMqttTopicText;

  // Sharing each frame with the SatNOGS DB: the dialog's box and fields ...
  bool shareSatnogs = false;
  QString callsign;
  QString position;  // a Maidenhead locator, or "latitude, longitude" in decimal degrees
  QString noradId;
  // ... and what conf.ini adds (SATNOGS_URL, SHARE_RATE; empty: the defaults) and the archive
  // that keeps each frame's submission, set by the window before it connects.
  QString satnogsUrl;
  QString shareRate;
  std::string archivePath;
};

// "<home>/kestul-live-YYYYMMDD-HHMMSS.kss" for `now`, written in UTC like the labels of the
// records it will hold.
QString DefaultCapturePath(const QDateTime& now);

// 127.0.0.1:8001 and a new capture file named after the current time.
LiveSettings DefaultLiveSettings();

// "host:port", with brackets around an IPv6 address.
QString HostPortText(const QString& host, int port);

class ConnectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConnectDialog(const LiveSettings& proposal, QWidget* parent = nullptr);

  LiveSettings Settings() const;

 private:
  void ChooseCaptureFile();
  // Why the InfluxDB URL or the MQTT broker cannot be used, or empty.
  QString PublishingProblem() const;
  void UpdateOkButton();

  QLineEdit* m_host;
  QSpinBox* m_port;
  QLineEdit* m_capture;
  QLineEdit* m_influx;
  QLineEdit* m_mqtt;
  QLineEdit* m_mqttTopic;
  QCheckBox* m_share;
  QLineEdit* m_callsign;
  QLineEdit* m_position;
  QLineEdit* m_norad;
  QLabel* m_problem;
  QDialogButtonBox* m_buttons;
};

}  // namespace kestul::ui
