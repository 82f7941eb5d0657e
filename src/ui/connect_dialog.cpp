// The connect dialog: host, port and capture file, with OK only while host and capture file
// are given.
#include "connect_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>

namespace kestul::ui {

// Converts `now` to UTC before formatting, so the name does not depend on the local time zone; two
// calls in the same second give the same path.
QString DefaultCapturePath(const QDateTime& now) {
  return QDir::homePath() + "/kestul-live-" +
         now.toTimeZone(QTimeZone::utc()).toString("yyyyMMdd-HHmmss") + ".kss";
}

LiveSettings DefaultLiveSettings() {
  // Proposes the loopback host, the default KISS port and a capture file named after the current
  // UTC time.
  return {"127.0.0.1", kDefaultKissPort, DefaultCapturePath(QDateTime::currentDateTimeUtc())};
}

QString HostPortText(const QString& host, int port) {
  // An IPv6 host holds colons, so it is wrapped in brackets to keep the port apart: "::1" with
  // port 8001 gives "[::1]:8001".
  const QString shown = host.contains(':') ? "[" + host + "]" : host;
  return shown + ":" + QString::number(port);
}

ConnectDialog::ConnectDialog(const LiveSettings& proposal, QWidget* parent) : QDialog(parent) {
  setObjectName("ConnectDialog");
  setWindowTitle("Connect to KISS TNC");

  m_host = new QLineEdit(proposal.host, this);
  m_host->setObjectName("ConnectHost");
  m_port = new QSpinBox(this);
  m_port->setObjectName("ConnectPort");
  // The valid TCP port range; QSpinBox clamps a proposed port outside it to the nearest end.
  m_port->setRange(1, 65535);
  m_port->setValue(proposal.port);
  m_capture = new QLineEdit(proposal.capturePath, this);
  m_capture->setObjectName("ConnectCapture");
  // Wide enough to show the whole proposed path, plus 16 pixels of room.
  m_capture->setMinimumWidth(m_capture->fontMetrics().horizontalAdvance(proposal.capturePath) + 16);
  auto* browse = new QPushButton("...", this);
  browse->setObjectName("ConnectBrowse");
  browse->setToolTip("Choose the capture file");
  connect(browse, &QPushButton::clicked, this, &ConnectDialog::ChooseCaptureFile);

  auto* captureRow = new QHBoxLayout;
  captureRow->addWidget(m_capture, 1);
  captureRow->addWidget(browse);

  auto* form = new QFormLayout;
  form->addRow("Host:", m_host);
  form->addRow("KISS TCP port:", m_port);
  form->addRow("Capture file:", captureRow);

  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttons->button(QDialogButtonBox::Ok)->setText("Connect");
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_host, &QLineEdit::textChanged, this, &ConnectDialog::UpdateOkButton);
  connect(m_capture, &QLineEdit::textChanged, this, &ConnectDialog::UpdateOkButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_buttons);
  // textChanged fires only on later edits, so the OK state is set here to match the proposal.
  UpdateOkButton();
}

LiveSettings ConnectDialog::Settings() const {
  // The host is trimmed, but the capture path below is taken as typed.
  QString host = m_host->text().trimmed();
  // An IPv6 address may be typed in the brackets it is written in after a port.
  if (host.size() > 2 && host.startsWith('[') && host.endsWith(']'))
    host = host.mid(1, host.size() - 2);
  return {host, m_port->value(), m_capture->text()};
}

void ConnectDialog::ChooseCaptureFile() {
  // Not a "save" question: the capture is appended to a file that exists.
  const QString path = QFileDialog::getSaveFileName(this, "Capture file", m_capture->text(),
                                                    "KISS Files (*.kss);;All Files (*)", nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  // A cancelled file dialog returns an empty path, which keeps the current one.
  if (!path.isEmpty()) m_capture->setText(path);
}

void ConnectDialog::UpdateOkButton() {
  // A host of spaces alone leaves OK disabled, but the capture path is not trimmed, so a single
  // space enables it.
  m_buttons->button(QDialogButtonBox::Ok)
      ->setEnabled(!m_host->text().trimmed().isEmpty() && !m_capture->text().isEmpty());
}

}  // namespace kestul::ui
