// Latency of live publishing: kestul-cli --kiss-tcp runs as a child process against a test TNC
// (a TCP server on 127.0.0.1) and publishes to a real influxd and a real mosquitto, both
// started here on 127.0.0.1 with free ports and temporary folders. The TNC sends a pass at a
// ground station's pace (one frame every kPaceMs); for each frame the time runs from the
// moment its last byte is in the TNC's socket to
//   - its point visible in InfluxDB (the HTTP query API polled every kPollMs; the writer's
//     batching, at most a second, included), or
//   - its MQTT message received by a subscriber (libmosquitto, QoS 1, in this process).
// One iteration is one pass; the counters are the median and the 99th percentile in ms.
#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live_test_util.h"
#include "pass_frames.h"
#include "servers.h"
#include "support/kiss_bytes.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kestul::livetest::Child;
using kestul::livetest::TestServer;
using kestul::livetest::WaitUntil;
namespace ts = kestul::testsupport;

constexpr int kFrames = 60;
constexpr auto kPaceMs = 250ms;
constexpr auto kPollMs = 10ms;
// The frames' labels: 2024-05-14 06:00:00 UTC plus one second per frame.
constexpr std::int64_t kFirstSecond = 1715666400;
constexpr const char* kTopic = "bench/latency";

std::string Label(int frame) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-05-14 06:%02d:%02d", frame / 60, frame % 60);
  return text;
}

// A subscriber that notes when each frame's message arrives (by the "time" of its record).
class Subscriber {
 public:
  explicit Subscriber(int port) {
    mosquitto_lib_init();
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_subscribe_callback_set(m_client, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Subscriber*>(self)->m_subscribed = true;
    });
    mosquitto_message_callback_set(m_client,
                                   [](mosquitto*, void* self, const mosquitto_message* message) {
                                     static_cast<Subscriber*>(self)->Received(message);
                                   });
    mosquitto_connect_callback_set(m_client, [](mosquitto* client, void*, int rc) {
      if (rc == 0) mosquitto_subscribe(client, nullptr, kTopic, 1);
    });
    m_connected = mosquitto_connect(m_client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                  mosquitto_loop_start(m_client) == MOSQ_ERR_SUCCESS;
  }
  ~Subscriber() {
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(m_client);
    mosquitto_lib_cleanup();
  }
  bool Ready() {
    return m_connected && WaitUntil([this] { return m_subscribed.load(); }, 30);
  }
  std::map<int, Clock::time_point> Arrivals() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
  }

 private:
  void Received(const mosquitto_message* message) {
    const auto now = Clock::now();
    const std::string text(static_cast<const char*>(message->payload),
                           static_cast<std::size_t>(message->payloadlen));
    // "time":"2024-05-14T06:MM:SSZ"
    const std::size_t at = text.find("\"time\":\"");
    if (at == std::string::npos || at + 28 > text.size()) return;
    const int frame = std::atoi(text.c_str() + at + 22) * 60 + std::atoi(text.c_str() + at + 25);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrivals.emplace(frame, now);
  }

  mosquitto* m_client = nullptr;
  bool m_connected = false;
  std::atomic<bool> m_subscribed{false};
  std::mutex m_mutex;
  std::map<int, Clock::time_point> m_arrivals;
};

// Polls InfluxDB for the points stored since the last poll and notes when each appeared.
class InfluxWatcher {
 public:
  explicit InfluxWatcher(const ts::InfluxServer& server)
      : m_server(server), m_thread([this] { Run(); }) {}
  ~InfluxWatcher() {
    m_stop = true;
    m_thread.join();
  }
  std::map<int, Clock::time_point> Arrivals() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
  }

 private:
  void Run() {
    std::int64_t after = kFirstSecond * 1000000000 - 1;
    while (!m_stop) {
      const auto rows = ts::CsvRows(m_server.Query(
          "kestul", "SELECT battery_volt FROM kestul WHERE time > " + std::to_string(after)));
      const auto now = Clock::now();
      for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 3) continue;
        const std::int64_t ns = std::strtoll(rows[i][2].c_str(), nullptr, 10);
        after = std::max(after, ns);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.emplace(static_cast<int>(ns / 1000000000 - kFirstSecond), now);
      }
      std::this_thread::sleep_for(kPollMs);
    }
  }

  const ts::InfluxServer& m_server;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::map<int, Clock::time_point> m_arrivals;
  std::thread m_thread;
};

struct PassLatencies {
  std::vector<double> influxMs;
  std::vector<double> mqttMs;
  std::string problem;  // why the pass could not be measured
};

std::vector<double> Latencies(const std::vector<Clock::time_point>& sent,
                              const std::map<int, Clock::time_point>& arrivals) {
  std::vector<double> ms;
  for (const auto& [frame, when] : arrivals) {
    if (frame < 0 || frame >= static_cast<int>(sent.size())) continue;
    ms.push_back(
        std::chrono::duration<double, std::milli>(when - sent[static_cast<std::size_t>(frame)])
            .count());
  }
  return ms;
}

// One pass of kFrames frames through kestul-cli to both servers.
PassLatencies RunPass() {
  PassLatencies result;
  ts::TempFolder folder;
  ts::InfluxServer influx;
  ts::MosquittoServer broker;
  if (!influx.Start() || !influx.CreateDatabase("kestul")) {
    result.problem = "influxd did not start";
    return result;
  }
  if (!broker.Start()) {
    result.problem = "mosquitto did not start";
    return result;
  }
  Subscriber subscriber(broker.Port());
  if (!subscriber.Ready()) {
    result.problem = "the subscriber did not subscribe";
    return result;
  }
  TestServer tnc;
  Child program(KESTUL_CLI_PATH,
                {"--kiss-tcp", tnc.Address(), "--influx", influx.WriteUrl("kestul"), "--spool-dir",
                 folder.Path(), "--mqtt", "127.0.0.1:" + std::to_string(broker.Port()),
                 "--mqtt-topic", kTopic},
                "/dev/null", folder.Path() + "/err.txt");
  if (!tnc.Accept(10)) {
    result.problem = "kestul-cli did not connect";
    return result;
  }
  InfluxWatcher watcher(influx);
  // Let the publisher connect to the broker before the pass begins.
  std::this_thread::sleep_for(500ms);

  const std::vector<std::string> frames = kestul::bench::PassFrames();
  std::vector<Clock::time_point> sent;
  auto next = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    std::this_thread::sleep_until(next);
    const std::string bytes = ts::KissLabelFrame(Label(i)) + frames[static_cast<std::size_t>(i)];
    tnc.Send(bytes);
    sent.push_back(Clock::now());  // the frame's last byte is in the socket
    next += kPaceMs;
  }
  WaitUntil(
      [&] {
        return watcher.Arrivals().size() >= kFrames && subscriber.Arrivals().size() >= kFrames;
      },
      15);
  tnc.CloseConnection();
  program.Wait(30);
  result.influxMs = Latencies(sent, watcher.Arrivals());
  result.mqttMs = Latencies(sent, subscriber.Arrivals());
  if (result.influxMs.size() != kFrames || result.mqttMs.size() != kFrames) {
    result.problem = "not every frame arrived: " + std::to_string(result.influxMs.size()) +
                     " points, " + std::to_string(result.mqttMs.size()) + " messages";
  }
  return result;
}

// The value below which `share` of the samples lie (nearest rank).
double Percentile(std::vector<double> samples, double share) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(samples.size()) + 0.999);
  return samples[std::min(samples.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void Report(benchmark::State& state, const PassLatencies& pass, const std::vector<double>& ms) {
  if (!pass.problem.empty()) {
    state.SkipWithError(pass.problem.c_str());
    return;
  }
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["frames"] = static_cast<double>(ms.size());
}

void BM_FrameToInfluxDbPoint(benchmark::State& state) {
  PassLatencies pass;
  for (auto _ : state) pass = RunPass();
  Report(state, pass, pass.influxMs);
}
BENCHMARK(BM_FrameToInfluxDbPoint)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FrameToMqttMessage(benchmark::State& state) {
  PassLatencies pass;
  for (auto _ : state) pass = RunPass();
  Report(state, pass, pass.mqttMs);
}
BENCHMARK(BM_FrameToMqttMessage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
