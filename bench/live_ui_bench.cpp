// Latency of live decoding in the window: from the moment a test TNC (a QTcpServer on
// 127.0.0.1 in this process) has written a telemetry frame's last byte into its socket, to the
// moment the window shows the record: the socket notifier's wake-up, the read, the live
// reader, the record view following the newest record, and the pending events after it (the
// repaint into the backing store, and the chart when its redraw falls due). One iteration is
// one frame; the table takes 1000, so a run is at most 900 frames.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "form1.h"
#include "live/connect_dialog.h"
#include "live/live_commands.h"
#include "live/live_source.h"
#include "pass_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestul::ui::Form1;

constexpr int kFrames = 900;

void BM_LiveFrameToWindow(benchmark::State& state) {
  const std::vector<std::string> frames = kestul::bench::PassFrames();
  QTemporaryDir dir;
  QTcpServer tnc;
  tnc.listen(QHostAddress::LocalHost);
  auto form = std::make_unique<Form1>();
  form->show();
  form->LiveDecoding().Connect({"127.0.0.1", tnc.serverPort(), dir.filePath("live.kss")});
  while (!tnc.hasPendingConnections()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QTcpSocket* connection = tnc.nextPendingConnection();
  connection->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  const auto fd = static_cast<int>(connection->socketDescriptor());
  while (form->LiveDecoding().Source()->CurrentPhase() !=
         kestul::ui::LiveSource::Phase::kConnected) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QApplication::processEvents();

  std::vector<double> latencies;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& frame = frames[next++ % frames.size()];
    const int records = form->State().table.RecordCount();
    // Written past Qt, so that the clock starts when the last byte is in the socket.
    send(fd, frame.data(), frame.size(), 0);
    const auto written = Clock::now();
    while (form->State().table.RecordCount() == records) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::processEvents();  // the repaint, and the chart when it is due
    const double seconds = std::chrono::duration<double>(Clock::now() - written).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds);
  }
  const int count = form->State().table.RecordCount();
  if (form->findChild<QScrollBar*>("HScroll1")->value() != count ||
      !form->findChild<QLabel*>("Label10")->text().endsWith(
          QString::fromStdString(form->State().table.Record(count).Timestamp))) {
    state.SkipWithError("the view does not show the newest record");
  }
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1e3;
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100] * 1e3;
    state.counters["max_ms"] = latencies.back() * 1e3;
  }
  form->LiveDecoding().Disconnect();
}
BENCHMARK(BM_LiveFrameToWindow)
    ->UseManualTime()
    ->Iterations(kFrames)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
