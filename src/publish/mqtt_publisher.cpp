// The MQTT publisher over libmosquitto.
#include "publish/mqtt_publisher.h"

#include <mosquitto.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kestul::publish {
namespace {

std::once_flag g_mosquittoInit;

}  // namespace

bool ParseMqttAddress(std::string_view address, MqttOptions& options) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    if (address.empty()) return false;
    options.host = std::string(address);
    options.port = 1883;
    return true;
  }
  int port = 0;
  const char* end = address.data() + address.size();
  const auto result = std::from_chars(address.data() + colon + 1, end, port);
  if (colon == 0 || result.ec != std::errc() || result.ptr != end || port < 1 || port > 65535) {
    return false;
  }
  options.host = std::string(address.substr(0, colon));
  options.port = port;
  return true;
}

struct MqttPublisher::Impl {
  explicit Impl(MqttOptions o) : options(std::move(o)) {}

  MqttOptions options;
  mosquitto* client = nullptr;
  bool loopStarted = false;
  std::thread worker;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  std::size_t inFlight = 0;
  bool connected = false;
  bool stopping = false;
  std::vector<std::string> notices;
  MqttStats stats;

  static Impl& Of(void* user) { return *static_cast<Impl*>(user); }

  static void OnConnect(mosquitto*, void* user, int rc) {
    Impl& d = Of(user);
    std::lock_guard<std::mutex> lock(d.mutex);
    d.connected = rc == 0;
    d.notices.push_back(rc == 0 ? "MQTT: connected to " + d.Address()
                                : "MQTT: " + d.Address() +
                                      " refused the connection: " + mosquitto_connack_string(rc));
    d.wake.notify_all();
  }

  static void OnDisconnect(mosquitto*, void* user, int rc) {
    Impl& d = Of(user);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.connected && !d.stopping) {
      d.notices.push_back("MQTT: connection to " + d.Address() + " lost (" +
                          mosquitto_strerror(rc) + "); reconnecting");
    }
    d.connected = false;
  }

  static void OnPublish(mosquitto*, void* user, int /*mid*/) {
    Impl& d = Of(user);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.inFlight > 0) --d.inFlight;
    ++d.stats.acknowledged;
    d.wake.notify_all();
  }

  std::string Address() const { return options.host + ":" + std::to_string(options.port); }

  // Hands queued messages to libmosquitto while connected and the window has room.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] {
        return (stopping && (queue.empty() || !connected)) ||
               (connected && !queue.empty() && inFlight < options.maxInFlight);
      });
      if (stopping && (queue.empty() || !connected)) break;
      std::string payload = std::move(queue.front());
      queue.pop_front();
      ++inFlight;
      lock.unlock();
      const int rc = mosquitto_publish(client, nullptr, options.topic.c_str(),
                                       static_cast<int>(payload.size()), payload.data(), 1, false);
      lock.lock();
      if (rc != MOSQ_ERR_SUCCESS) {
        --inFlight;
        queue.push_front(std::move(payload));
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) {
          connected = false;
        } else {
          notices.push_back(std::string("MQTT: ") + mosquitto_strerror(rc));
          wake.wait_for(lock, std::chrono::milliseconds(200));
        }
      }
    }
  }
};

MqttPublisher::MqttPublisher(MqttOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

MqttPublisher::~MqttPublisher() {
  Stop(std::chrono::seconds(2));
  if (m_impl->client != nullptr) mosquitto_destroy(m_impl->client);
}

Status MqttPublisher::Start() {
  Impl& d = *m_impl;
  std::call_once(g_mosquittoInit, [] { mosquitto_lib_init(); });
  d.client =
      mosquitto_new(d.options.clientId.empty() ? nullptr : d.options.clientId.c_str(), true, &d);
  if (d.client == nullptr) return Status::Failure("MQTT: libmosquitto could not start");
  mosquitto_int_option(d.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(d.client, Impl::OnConnect);
  mosquitto_disconnect_callback_set(d.client, Impl::OnDisconnect);
  mosquitto_publish_callback_set(d.client, Impl::OnPublish);
  mosquitto_reconnect_delay_set(d.client, 1, 30, true);
  mosquitto_max_inflight_messages_set(d.client, static_cast<unsigned>(d.options.maxInFlight));
  const Credentials& c = d.options.credentials;
  if (!c.user.empty()) {
    mosquitto_username_pw_set(d.client, c.user.c_str(),
                              c.password.empty() ? nullptr : c.password.c_str());
  }
  int rc = mosquitto_connect_async(d.client, d.options.host.c_str(), d.options.port,
                                   d.options.keepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
    return Status::Failure("MQTT: " + d.Address() + ": " + mosquitto_strerror(rc));
  }
  // A broker that is not up yet: the network thread keeps trying.
  rc = mosquitto_loop_start(d.client);
  if (rc != MOSQ_ERR_SUCCESS)
    return Status::Failure(std::string("MQTT: ") + mosquitto_strerror(rc));
  d.loopStarted = true;
  d.worker = std::thread([&d] { d.Run(); });
  return Status::Ok();
}

void MqttPublisher::Publish(std::string_view payload) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  if (m_impl->queue.size() >= m_impl->options.maxQueued) {
    if (m_impl->stats.dropped++ == 0) {
      m_impl->notices.push_back("MQTT: the queue is full; messages are dropped");
    }
    return;
  }
  m_impl->queue.emplace_back(payload);
  m_impl->wake.notify_all();
}

bool MqttPublisher::Stop(std::chrono::milliseconds timeout) {
  Impl& d = *m_impl;
  if (!d.loopStarted) return true;
  bool clean = false;
  {
    std::unique_lock<std::mutex> lock(d.mutex);
    clean = d.wake.wait_for(lock, timeout, [&] { return d.queue.empty() && d.inFlight == 0; });
    d.stopping = true;
    d.wake.notify_all();
  }
  if (d.worker.joinable()) d.worker.join();
  mosquitto_disconnect(d.client);
  mosquitto_loop_stop(d.client, true);
  d.loopStarted = false;
  return clean;
}

bool MqttPublisher::Connected() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->connected;
}

std::vector<std::string> MqttPublisher::TakeNotices() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  std::vector<std::string> out;
  out.swap(m_impl->notices);
  return out;
}

MqttStats MqttPublisher::Stats() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  MqttStats stats = m_impl->stats;
  stats.waiting = m_impl->queue.size() + m_impl->inFlight;
  return stats;
}

}  // namespace kestul::publish
