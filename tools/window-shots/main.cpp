// window-shots: the pictures of the window in docs/. Opens the real window, loads one capture
// as the command line of the program does, and saves what the window shows in each of the
// views the README presents: the three tabs, the line chart, a pair chart, a pass received
// live from a KISS TNC and the about box. The TNC is played here by a local TCP server that
// sends a simulated pass.
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimeZone>
#include <QXYSeries>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "about_box.h"
#include "capture_writer.h"
#include "charts/channel_chart.h"
#include "form1.h"
#include "live/connect_dialog.h"
#include "live/live_commands.h"
#include "tab_container.h"
#include "telemetry_model.h"

namespace {

// The record on display in every picture.
constexpr int kShownRecord = 80;
// Reg 5V Curr: charted together with its partner while Shift is held.
constexpr int kPairChannel = 4;
// UHF Temp: the chart that grows during the live pass.
constexpr int kLiveChannel = 5;
// Telemetry frames of the live pass, each after its timestamp frame.
constexpr int kLiveFrames = 150;
// The simulated pass is the first one of this seed.
constexpr std::uint64_t kLiveSeed = 1;
// The capture file is named as if the user had connected this long before the first frame.
constexpr qint64 kConnectedBeforePassMs = 40000;

// The window's element of this object name, as a user's tool finds it.
template <typename T>
T* Element(const QWidget& window, const QString& name) {
  T* element = window.findChild<T*>(name);
  if (element == nullptr) {
    std::fprintf(stderr, "window-shots: the window has no element %s\n", qPrintable(name));
    std::exit(1);
  }
  return element;
}

// The rows the chart shows: the values of its first bar set or line.
int ChartRows(const QChartView& chart) {
  const QList<QAbstractSeries*> shown = chart.chart()->series();
  if (shown.isEmpty()) return 0;
  if (const auto* bars = qobject_cast<const QBarSeries*>(shown.front())) {
    return bars->barSets().isEmpty() ? 0 : bars->barSets().front()->count();
  }
  if (const auto* line = qobject_cast<const QXYSeries*>(shown.front())) return line->count();
  return 0;
}

// Lets the window lay out and paint everything that is waiting.
void Settle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

bool Save(QWidget& widget, const QString& path) {
  Settle();
  if (widget.grab().save(path, "PNG")) {
    std::printf("%s\n", qPrintable(path));
    return true;
  }
  std::fprintf(stderr, "window-shots: cannot write %s\n", qPrintable(path));
  return false;
}

void SendShift(QWidget& target, QEvent::Type type) {
  QKeyEvent event(type, Qt::Key_Shift,
                  type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

// Runs the event loop until `done` holds; false after `ms` milliseconds without.
bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// The TNC of the live picture: listens on 127.0.0.1, on Dire Wolf's port where it may (the
// status line then shows what a user would see), else on any free port.
class PlayedTnc {
 public:
  bool Listen() {
    if (m_server.listen(QHostAddress::LocalHost, kestul::ui::kDefaultKissPort)) return true;
    std::fprintf(stderr, "window-shots: port %d is taken, the TNC listens on another one\n",
                 kestul::ui::kDefaultKissPort);
    return m_server.listen(QHostAddress::LocalHost);
  }
  int Port() const { return m_server.serverPort(); }

  bool Accept() {
    if (!WaitFor([this] { return m_server.hasPendingConnections(); })) return false;
    m_client = m_server.nextPendingConnection();
    return true;
  }
  // Each frame of the pass as the TNC sends it, a timestamp frame and the telemetry frame,
  // with the window reading in between.
  void SendPass(const std::vector<kestul::framegen::SimFrame>& pass) {
    for (const kestul::framegen::SimFrame& frame : pass) {
      std::string bytes;
      kestul::framegen::AppendKissCapture(bytes, {frame}, false);
      m_client->write(bytes.data(), static_cast<qint64>(bytes.size()));
      m_client->flush();
      QApplication::processEvents();
    }
  }

 private:
  QTcpServer m_server;
  QTcpSocket* m_client = nullptr;  // owned by the server
};

// The window during a live pass: connected to the TNC, the pass received, the chart of UHF
// Temp grown to the last record. The capture file lies in the folder of `loaded`.
bool SaveLivePass(kestul::ui::Form1& window, const QString& loaded, const QString& path) {
  PlayedTnc tnc;
  if (!tnc.Listen()) {
    std::fprintf(stderr, "window-shots: the TNC cannot listen on 127.0.0.1\n");
    return false;
  }
  Element<QRadioButton>(window, QString("Option1_%1").arg(kLiveChannel))->click();
  const QDateTime connected = QDateTime::fromMSecsSinceEpoch(
      kestul::framegen::kFirstFrameMs - kConnectedBeforePassMs, QTimeZone::utc());
  const QString captureName = QFileInfo(kestul::ui::DefaultCapturePath(connected)).fileName();
  window.LiveDecoding().Connect(
      {"127.0.0.1", tnc.Port(), QFileInfo(loaded).dir().filePath(captureName)});
  if (!tnc.Accept()) {
    std::fprintf(stderr, "window-shots: the window did not connect to the TNC\n");
    window.LiveDecoding().Disconnect();
    return false;
  }
  kestul::framegen::TelemetrySimulation simulation(kLiveSeed);
  tnc.SendPass(simulation.NextPass(kLiveFrames));
  const QChartView* chart = Element<QChartView>(window, "MSChart1");
  const bool arrived = WaitFor([&window, chart] {
    return window.State().table.RecordCount() == kLiveFrames && ChartRows(*chart) == kLiveFrames;
  });
  bool ok = false;
  if (arrived) {
    ok = Save(window, path);
  } else {
    std::fprintf(stderr, "window-shots: the live pass did not arrive: %s\n",
                 qPrintable(Element<QLineEdit>(window, "Text4")->text()));
  }
  window.LiveDecoding().Disconnect();
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: window-shots OUTDIR CAPTURE\n");
    return 2;
  }
  const QDir out(args[1]);
  kestul::ui::Form1 window;
  window.show();
  Settle();
  window.LoadFiles({args[2]});
  Element<QScrollBar>(window, "HScroll1")->setValue(kShownRecord);
  auto* tabs = Element<kestul::ui::TabContainer>(window, "SSTab1");
  auto* barsOrLines = Element<QCheckBox>(window, "Check1");

  bool ok = Save(window, out.filePath("window-obc.png"));
  tabs->SetCurrentIndex(1);
  ok = Save(window, out.filePath("window-status.png")) && ok;
  tabs->SetCurrentIndex(2);
  ok = Save(window, out.filePath("window-adcs.png")) && ok;
  tabs->SetCurrentIndex(0);

  barsOrLines->click();
  ok = Save(window, out.filePath("window-lines.png")) && ok;
  barsOrLines->click();

  SendShift(window, QEvent::KeyPress);
  Element<QRadioButton>(window, QString("Option1_%1").arg(kPairChannel))->click();
  SendShift(window, QEvent::KeyRelease);
  ok = Save(window, out.filePath("window-pair.png")) && ok;

  ok = SaveLivePass(window, args[2], out.filePath("window-live.png")) && ok;

  window.ShowAboutBox();
  Settle();
  if (kestul::ui::AboutBox* about = window.CurrentAboutBox()) {
    ok = Save(*about, out.filePath("about-box.png")) && ok;
  } else {
    std::fprintf(stderr, "window-shots: the about box did not open\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
