// Live decoding in the window. BM_LiveFloodAnswers: a test TNC sends 20 000 frames a second
// for five seconds, with archiving off (0) and on (1) side by side, and the window's answer is
// timed meanwhile: an event posted to the window's thread every 10 ms from another thread,
// until it runs (median, p99, max).
//
// BM_LiveFrameToWindow: latency of live decoding in the window: from the moment a test TNC (a
// QTcpServer on 127.0.0.1 in this process) has written a telemetry frame's last byte into its
// socket, to the moment the window shows the record: the socket notifier's wake-up, the read, the
// live reader, the record view following the newest record, and the pending events after it (the
// repaint into the backing store, and the chart when its redraw falls due). One iteration is
// one frame; the table takes 1000, so a run is at most 900 frames.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_store.h"
#include "form1.h"
#include "live/connect_dialog.h"
#include "live/live_commands.h"
#include "live/live_source.h"
#include "loads/window_archive.h"
#include "pass_frames.h"
#include "support/kiss_bytes.h"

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

// The telemetry frames of a pass, each after its UTC label (a second apart over the flood, so
// that every frame is a new one for the archive).
std::vector<std::string> FloodFrames(int count) {
  const std::vector<std::string> frames = kestul::bench::PassFrames();
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2025-0%d-%02d %02d:%02d:%02d", 1 + i / (28 * 86400),
                  1 + (i / 86400) % 28, (i / 3600) % 24, (i / 60) % 60, i % 60);
    out.push_back(kestul::testsupport::KissLabelFrame(stamp) +
                  frames[static_cast<std::size_t>(i) % frames.size()]);
  }
  return out;
}

void BM_LiveFloodAnswers(benchmark::State& state) {
  constexpr int kRate = 20000;
  constexpr int kSeconds = 5;
  const bool archiving = state.range(0) != 0;
  const std::vector<std::string> frames = FloodFrames(kRate * kSeconds);
  QTemporaryDir dir;
  const std::string archive = QFile::encodeName(dir.path() + "/m.sqlite").toStdString();
  {
    std::ofstream conf(QFile::encodeName(dir.path() + "/conf.ini").toStdString());
    conf << (archiving ? "ARCHIVE_PATH=" + archive : std::string("ARCHIVE=0")) << "\r\n";
  }
  std::vector<double> answers;
  std::int64_t received = 0;
  for (auto _ : state) {
    QTcpServer tnc;
    tnc.listen(QHostAddress::LocalHost);
    auto form = std::make_unique<Form1>(nullptr, kestul::ui::ProgramLocations{dir.path(), {}});
    form->show();
    form->LiveDecoding().Connect({"127.0.0.1", tnc.serverPort(), dir.filePath("live.kss")});
    while (!tnc.hasPendingConnections()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QTcpSocket* connection = tnc.nextPendingConnection();
    const auto fd = static_cast<int>(connection->socketDescriptor());
    while (form->LiveDecoding().Source()->CurrentPhase() !=
           kestul::ui::LiveSource::Phase::kConnected) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::atomic<bool> sending{true};
    // The TNC: 100 frames every 5 ms.
    std::thread sender([&] {
      auto next = Clock::now();
      for (std::size_t i = 0; i < frames.size();) {
        std::string burst;
        for (int k = 0; k < kRate / 200 && i < frames.size(); ++k) burst += frames[i++];
        for (std::size_t sent = 0; sent < burst.size();) {
          const ssize_t n = send(fd, burst.data() + sent, burst.size() - sent, 0);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        next += std::chrono::microseconds(5000);
        std::this_thread::sleep_until(next);
      }
      sending = false;
    });
    // The user: an event for the window every 10 ms, timed until it runs.
    std::mutex mutex;
    std::vector<double> latencies;
    std::thread user([&] {
      while (sending) {
        const auto posted = Clock::now();
        QMetaObject::invokeMethod(
            qApp,
            [&, posted] {
              std::lock_guard<std::mutex> lock(mutex);
              latencies.push_back(std::chrono::duration<double>(Clock::now() - posted).count());
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const auto start = Clock::now();
    while (sending || form->LiveDecoding().Source()->Counts().telemetryFrames <
                          static_cast<std::int64_t>(frames.size())) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
      if (Clock::now() - start > std::chrono::seconds(60)) break;
    }
    sender.join();
    user.join();
    QApplication::processEvents();
    received = form->LiveDecoding().Source()->Counts().telemetryFrames;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    form->LiveDecoding().Disconnect();
    while (form->Archive().Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::lock_guard<std::mutex> lock(mutex);
    answers = latencies;
    if (archiving) {
      kestul::Status status = kestul::Status::Ok();
      const auto store = kestul::ArchiveStore::Open(archive, status);
      kestul::ArchiveInfo info;
      if (!store || !store->Info(info) || info.frames != static_cast<std::int64_t>(frames.size())) {
        state.SkipWithError("frames not archived");
      }
      state.counters["archived"] = static_cast<double>(info.frames);
    }
  }
  if (received != static_cast<std::int64_t>(frames.size())) {
    state.SkipWithError("frames missing");
  }
  if (!answers.empty()) {
    std::sort(answers.begin(), answers.end());
    state.counters["answer_median_ms"] = answers[answers.size() / 2] * 1e3;
    state.counters["answer_p99_ms"] = answers[answers.size() * 99 / 100] * 1e3;
    state.counters["answer_max_ms"] = answers.back() * 1e3;
  }
  state.counters["frames"] = static_cast<double>(received);
}
BENCHMARK(BM_LiveFloodAnswers)
    ->ArgName("archive")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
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
