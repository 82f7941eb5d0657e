// Latency of live decoding: from the moment a test TNC (a TCP server on 127.0.0.1) has written
// a telemetry frame's last byte into its socket, to the moment kestul-cli's live path has
// written and flushed the frame's CSV line (and its capture frame) to files. One iteration is
// one frame: the poll() wake-up, the read, the splitter, the decoder and both writes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "export/csv_export.h"
#include "live_run.h"
#include "pass_frames.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A connected pair of TCP sockets on the loopback interface: the TNC's end and ours.
struct LoopbackPair {
  int tnc = -1;
  int ours = -1;
  LoopbackPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    ours = socket(AF_INET, SOCK_STREAM, 0);
    connect(ours, reinterpret_cast<sockaddr*>(&address), sizeof address);
    tnc = accept(listener, nullptr, nullptr);
    close(listener);
    const int one = 1;
    setsockopt(tnc, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~LoopbackPair() {
    close(tnc);
    close(ours);
  }
};

void BM_LiveFrameToCsvLine(benchmark::State& state) {
  const std::vector<std::string> frames = kestul::bench::PassFrames();
  const fs::path csvPath = fs::temp_directory_path() / "kestul_live_bench.csv";
  const fs::path capturePath = fs::temp_directory_path() / "kestul_live_bench.kss";
  fs::remove(csvPath);
  fs::remove(capturePath);
  {
    kestul::cli::LiveOutputs outputs;
    outputs.csvPath = csvPath.string();
    kestul::exporting::AppendCsvHeading(outputs.csvPrefix, kestul::exporting::CatalogueCaptions());
    outputs.capturePath = capturePath.string();
    kestul::cli::LiveDecoder decoder(outputs, '.');
    LoopbackPair sockets;
    std::vector<double> latencies;
    std::string reason;
    std::size_t next = 0;
    for (auto _ : state) {
      const std::string& frame = frames[next++ % frames.size()];
      const std::int64_t records = decoder.Counts().recordsStored;
      send(sockets.tnc, frame.data(), frame.size(), 0);
      const auto written = Clock::now();  // the frame's last byte is in the socket
      while (decoder.Counts().recordsStored == records) {
        pollfd fd{sockets.ours, POLLIN, 0};
        poll(&fd, 1, -1);
        decoder.ReadFrom(sockets.ours, reason);
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - written).count();
      state.SetIterationTime(seconds);
      latencies.push_back(seconds);
    }
    if (!latencies.empty()) {
      std::sort(latencies.begin(), latencies.end());
      state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
      state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    }
    if (!decoder.WriteError().empty()) state.SkipWithError(decoder.WriteError().c_str());
  }
  fs::remove(csvPath);
  fs::remove(capturePath);
}
BENCHMARK(BM_LiveFrameToCsvLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
