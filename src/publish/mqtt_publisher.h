// Messages to an MQTT broker (libmosquitto), for live passes: one JSON Lines record per
// message (without its LF), QoS 1, to one topic.
//
// Threads: Publish may be called from any thread and never waits for the network. Messages
// wait in a bounded queue in memory (`maxQueued`; beyond it new messages are dropped and
// counted); a thread of the publisher hands them to libmosquitto, keeping at most
// `maxInFlight` unacknowledged, and a network thread of the publisher runs libmosquitto's
// loop and connects again after a failure (1 s, doubling up to 30 s, like the TNC side),
// also when the broker is not up yet at Start. A message
// sent but not acknowledged when the connection dropped is sent again after the reconnection,
// as QoS 1 has it. TakeNotices hands over what happened (connected, connection lost, dropped);
// the publisher prints nothing.
//
// Credentials (user and password) come from credentials.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/status.h"
#include "publish/credentials.h"

namespace kestul::publish {

inline constexpr std::string_view kDefaultMqttTopic = "kestul/telemetry";

struct MqttOptions {
  std::string host = "127.0.0.1";
  int port = 1883;
  std::string topic{kDefaultMqttTopic};
  std::string clientId;  // empty: libmosquitto makes one
  Credentials credentials;
  std::size_t maxQueued = 100000;
  std::size_t maxInFlight = 1000;
  int keepAliveSeconds = 30;
};

struct MqttStats {
  std::int64_t acknowledged = 0;  // PUBACK received
  std::int64_t dropped = 0;       // the queue was full
  std::size_t waiting = 0;        // queued or in flight
};

// "host:port" (or "host", port 1883) into the options; false for a bad port.
bool ParseMqttAddress(std::string_view address, MqttOptions& options);

class MqttPublisher {
 public:
  explicit MqttPublisher(MqttOptions options);
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Starts connecting (in the background: a broker that is not up yet is tried again).
  Status Start();
  void Publish(std::string_view payload);
  // Waits up to `timeout` until every message is acknowledged, then disconnects. True when
  // none was left.
  bool Stop(std::chrono::milliseconds timeout);

  bool Connected() const;
  std::vector<std::string> TakeNotices();
  MqttStats Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kestul::publish
