// The connect dialog: host, port, capture file, the optional publishing and sharing with the
// SatNOGS DB, with OK only while host and capture file are given and a publishing address given
// is well formed.
#include "live/connect_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>

#include "publish/influx_writer.h"
#include "publish/mqtt_publisher.h"

namespace kestul::ui {
namespace {

// The control's object name, the name a screen reader says and its tool tip.
void Describe(QWidget& control, const char* objectName, const QString& accessibleName,
              const QString& toolTip) {
  control.setObjectName(objectName);
  control.setAccessibleName(accessibleName);
  control.setToolTip(toolTip);
}

}  // namespace

QString DefaultCapturePath(const QDateTime& now) {
  // The time is converted to UTC first, so the name does not depend on the local zone. Two
  // captures started within one second get the same name.
  return QDir::homePath() + "/kestul-live-" +
         now.toTimeZone(QTimeZone::utc()).toString("yyyyMMdd-HHmmss") + ".kss";
}

LiveSettings DefaultLiveSettings() {
  // Only host, port and capture path are set here; the other fields keep LiveSettings' defaults.
  return {"127.0.0.1", kDefaultKissPort, DefaultCapturePath(QDateTime::currentDateTimeUtc())};
}

QString HostPortText(const QString& host, int port) {
  // Any colon makes the host count as IPv6. For example, "::1" and 8001 give "[::1]:8001", and
  // "localhost" and 8001 give "localhost:8001".
  const QString shown = host.contains(':') ? "[" + host + "]" : host;
  return shown + ":" + QString::number(port);
}

ConnectDialog::ConnectDialog(const LiveSettings& proposal, QWidget* parent) : QDialog(parent) {
  setObjectName("ConnectDialog");
  setWindowTitle("Connect to KISS TNC");

  m_host = new QLineEdit(proposal.host, this);
  Describe(*m_host, "ConnectHost", "Host", "The host whose TNC serves KISS over TCP");
  m_port = new QSpinBox(this);
  Describe(*m_port, "ConnectPort", "KISS TCP port", "The TNC's KISS TCP port (Dire Wolf: 8001)");
  // The range is set before the value because a QSpinBox starts at 0..99; set the other way round,
  // 8001 would be clamped to 99.
  m_port->setRange(1, 65535);
  m_port->setValue(proposal.port);
  m_capture = new QLineEdit(proposal.capturePath, this);
  Describe(*m_capture, "ConnectCapture", "Capture file",
           "Every frame received is appended to this file");
  // Wide enough to show the proposed path, plus 16 pixels.
  m_capture->setMinimumWidth(m_capture->fontMetrics().horizontalAdvance(proposal.capturePath) + 16);
  auto* browse = new QPushButton("...", this);
  Describe(*browse, "ConnectBrowse", "Choose the capture file", "Choose the capture file");
  m_influx = new QLineEdit(proposal.influxUrl, this);
  Describe(*m_influx, "ConnectInflux", "InfluxDB write URL",
           "Each record is written to InfluxDB at this URL, for example "
           "http://127.0.0.1:8086/write?db=kestul&precision=ns (empty: not published). "
           "Credentials come from KESTUL_INFLUX_USER, KESTUL_INFLUX_PASSWORD, KESTUL_INFLUX_TOKEN "
           "or the credentials file, never from the URL");
  m_influx->setPlaceholderText("not published");
  m_mqtt = new QLineEdit(proposal.mqttAddress, this);
  Describe(*m_mqtt, "ConnectMqtt", "MQTT broker",
           "Each record is published as a JSON line to the MQTT broker at HOST:PORT (empty: not "
           "published). Credentials come from KESTUL_MQTT_USER, KESTUL_MQTT_PASSWORD or the "
           "credentials file");
  m_mqtt->setPlaceholderText("HOST:PORT, not published");
  m_mqttTopic = new QLineEdit(proposal.mqttTopic, this);
  Describe(*m_mqttTopic, "ConnectMqttTopic", "MQTT topic",
           "The topic of the records' messages (default kestul/telemetry)");
  m_share = new QCheckBox("Share frames with SatNOGS DB", this);
  Describe(*m_share, "ConnectShareSatnogs", "Share frames with SatNOGS DB",
           "Each frame received is sent once to the SatNOGS DB with the station's callsign and "
           "position; the mission archive keeps what was sent");
  m_share->setChecked(proposal.shareSatnogs);
  m_callsign = new QLineEdit(proposal.callsign, this);
  Describe(*m_callsign, "ConnectCallsign", "Callsign", "The station's callsign (CALLSIGN)");
  m_position = new QLineEdit(proposal.position, this);
  Describe(*m_position, "ConnectPosition", "Station position",
           "The station's Maidenhead locator (JN58td), or its latitude and longitude in decimal "
           "degrees, north and east positive (48.145, 11.625)");
  m_position->setPlaceholderText("JN58td or 48.145, 11.625");
  m_norad = new QLineEdit(proposal.noradId, this);
  Describe(*m_norad, "ConnectNorad", "NORAD ID",
           "The satellite's NORAD ID (NORAD_ID); nothing is shared without it");
  connect(browse, &QPushButton::clicked, this, &ConnectDialog::ChooseCaptureFile);

  auto* captureRow = new QHBoxLayout;
  captureRow->addWidget(m_capture, 1);
  captureRow->addWidget(browse);

  auto* form = new QFormLayout;
  form->addRow("Host:", m_host);
  form->addRow("KISS TCP port:", m_port);
  form->addRow("Capture file:", captureRow);
  form->addRow("InfluxDB write URL:", m_influx);
  form->addRow("MQTT broker:", m_mqtt);
  form->addRow("MQTT topic:", m_mqttTopic);
  // The check box takes the whole row, without a label.
  form->addRow(m_share);
  form->addRow("Callsign:", m_callsign);
  form->addRow("Station position:", m_position);
  form->addRow("NORAD ID:", m_norad);

  // Why Connect is off while a publishing field is malformed; hidden while none is.
  m_problem = new QLabel(this);
  m_problem->setObjectName("ConnectProblem");
  m_problem->setWordWrap(true);
  m_problem->hide();

  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttons->button(QDialogButtonBox::Ok)->setText("Connect");
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Only host, capture, InfluxDB and MQTT edits re-check the button; topic, callsign, position and
  // NORAD ID never disable it.
  connect(m_host, &QLineEdit::textChanged, this, &ConnectDialog::UpdateOkButton);
  connect(m_capture, &QLineEdit::textChanged, this, &ConnectDialog::UpdateOkButton);
  connect(m_influx, &QLineEdit::textChanged, this, &ConnectDialog::UpdateOkButton);
  connect(m_mqtt, &QLineEdit::textChanged, this, &ConnectDialog::UpdateOkButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_problem);
  layout->addWidget(m_buttons);
  // Called once here so that the button and the problem text match the proposal from the start.
  UpdateOkButton();
}

LiveSettings ConnectDialog::Settings() const {
  QString host = m_host->text().trimmed();
  // An IPv6 address may be typed in the brackets it is written in after a port.
  if (host.size() > 2 && host.startsWith('[') && host.endsWith(']'))
    host = host.mid(1, host.size() - 2);
  // The capture path is not trimmed, matching UpdateOkButton, which takes spaces alone as a given
  // path.
  LiveSettings settings(host, m_port->value(), m_capture->text());
  settings.influxUrl = m_influx->text().trimmed();
  settings.mqttAddress = m_mqtt->text().trimmed();
  const QString topic = m_mqttTopic->text().trimmed();
  // An empty topic leaves the topic that LiveSettings was built with.
  if (!topic.isEmpty()) settings.mqttTopic = topic;
  settings.shareSatnogs = m_share->isChecked();
  settings.callsign = m_callsign->text().trimmed();
  settings.position = m_position->text().trimmed();
  settings.noradId = m_norad->text().trimmed();
  return settings;
}

void ConnectDialog::ChooseCaptureFile() {
  // Not a "save" question: the capture is appended to a file that exists.
  const QString path = QFileDialog::getSaveFileName(this, "Capture file", m_capture->text(),
                                                    "KISS Files (*.kss);;All Files (*)", nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (!path.isEmpty()) m_capture->setText(path);
}

QString ConnectDialog::PublishingProblem() const {
  // The same checks as kestul-cli's --influx and --mqtt: an address every send would fail on
  // is refused before the connection is made.
  const QString influx = m_influx->text().trimmed();
  // The InfluxDB URL is checked first. If it fails, its reason is shown and the MQTT address is
  // not checked until it passes.
  if (!influx.isEmpty()) {
    const std::string reason = publish::CheckInfluxUrl(influx.toStdString());
    if (!reason.empty()) return QString::fromStdString(reason);
  }
  const QString mqtt = m_mqtt->text().trimmed();
  // Used only for parsing here; the parsed options are thrown away.
  publish::MqttOptions options;
  if (!mqtt.isEmpty() && !publish::ParseMqttAddress(mqtt.toStdString(), options)) {
    return "the MQTT broker is HOST:PORT, the port 1..65535";
  }
  return {};
}

void ConnectDialog::UpdateOkButton() {
  const QString problem = PublishingProblem();
  m_problem->setText(problem);
  m_problem->setVisible(!problem.isEmpty());
  // Enabled only when the trimmed host is non-empty, the capture text is non-empty and there is no
  // publishing problem. For example, a host of "  " disables it.
  m_buttons->button(QDialogButtonBox::Ok)
      ->setEnabled(!m_host->text().trimmed().isEmpty() && !m_capture->text().isEmpty() &&
                   problem.isEmpty());
}

}  // namespace kestul::ui
