// The dialog of "Connect to KISS TNC...": where the TNC serves its KISS TCP port and the file
// that keeps a capture of everything received.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

namespace kestul::ui {

// Dire Wolf serves KISS on this port unless told otherwise.
inline constexpr int kDefaultKissPort = 8001;

struct LiveSettings {
  QString host;
  int port = kDefaultKissPort;
  QString capturePath;  // every frame received is appended to this file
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
  void UpdateOkButton();

  QLineEdit* m_host;
  QSpinBox* m_port;
  QLineEdit* m_capture;
  QDialogButtonBox* m_buttons;
};

}  // namespace kestul::ui
