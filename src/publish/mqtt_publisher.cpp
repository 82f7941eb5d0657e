// The MQTT publisher over libmosquitto.
#include "publish/mqtt_publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kestul::publish {
namespace {

// Makes mosquitto_lib_init run once per process, however many publishers are started.
std::once_flag g_mosquittoInit;

// The client, destroyed with its owner.
struct MosquittoDestroy {
  void operator()(mosquitto* client) const { mosquitto_destroy(client); }
};
using MosquittoClient = std::unique_ptr<mosquitto, MosquittoDestroy>;

}  // namespace

// Splits at the last ':' and treats what follows as the port: "broker:8883" gives host "broker"
// and port 8883, and "broker" alone gives port 1883. A leading colon, an empty port, characters
// after the digits, or a port outside 1..65535 return false, and options is written only on
// success.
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

// mutex guards queue, inFlight, connected, stopping, notices, stats and toldDown. These are shared
// by the caller's thread, the worker, the network thread and libmosquitto's callbacks. wake wakes
// the worker and Stop, and networkWake cuts a reconnect pause short.
struct MqttPublisher::Impl {
  explicit Impl(MqttOptions o) : options(std::move(o)) {}

  MqttOptions options;
  MosquittoClient client;  // destroyed after the threads that use it (joined by Stop)
  bool loopStarted = false;
  std::thread worker;
  std::thread network;
  // The network thread reads this without the lock at the top of each turn. It is set under mutex,
  // so a pause waiting on networkWake cannot miss it.
  std::atomic<bool> networkStop{false};

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  // Counts messages handed to mosquitto_publish that have not been acknowledged yet. The worker
  // sends only while this is below maxInFlight.
  std::size_t inFlight = 0;
  bool connected = false;
  bool stopping = false;
  std::vector<std::string> notices;
  MqttStats stats;
  std::condition_variable networkWake;
  // Set on the first failed attempt of an outage, so only one "cannot reach" notice is queued. It
  // is cleared once a session is up.
  bool toldDown = false;

  static Impl& Of(void* user) { return *static_cast<Impl*>(user); }

  // rc 0 means the broker accepted the session, and any other code is a refusal. Waking the worker
  // lets it start draining the queue.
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
    // A loss is reported only when a session was up and Stop has not begun, so a deliberate
    // disconnect queues no notice.
    if (d.connected && !d.stopping) {
      d.notices.push_back("MQTT: connection to " + d.Address() + " lost (" +
                          mosquitto_strerror(rc) + "); reconnecting");
    }
    d.connected = false;
  }

  // Runs on each PUBACK. The mid is not tracked; each acknowledgement frees one slot of the
  // window, and the check keeps inFlight from going below zero.
  static void OnPublish(mosquitto*, void* user, int /*mid*/) {
    Impl& d = Of(user);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.inFlight > 0) --d.inFlight;
    ++d.stats.acknowledged;
    d.wake.notify_all();
  }

  // The network thread: connects, runs libmosquitto's loop and reconnects after a failure,
  // 1 s at first and doubling up to 30 s. (libmosquitto's own thread does not try again when
  // the very first connection fails, as it does when the broker is not up yet.)
  void RunNetwork() {
    // delay holds the seconds of the next pause: 1, 2, 4, 8, 16, then 30 for every later failure.
    int delay = 1;
    bool socketUp = false;
    while (!networkStop) {
      if (!socketUp) {
        const int rc = mosquitto_connect(client.get(), options.host.c_str(), options.port,
                                         options.keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
          std::unique_lock<std::mutex> lock(mutex);
          if (!toldDown) {
            notices.push_back("MQTT: cannot reach " + Address() + " (" + Reason(rc) +
                              "); trying again");
            toldDown = true;
          }
          // Returns early once Stop sets networkStop and notifies, so a 30 s pause does not hold
          // up shutdown.
          networkWake.wait_for(lock, std::chrono::seconds(delay),
                               [&] { return networkStop.load(); });
          delay = std::min(delay * 2, 30);
          continue;
        }
        socketUp = true;
      }
      // Waits at most 50 ms for the socket, so networkStop is checked again at least that often.
      const int rc = mosquitto_loop(client.get(), 50, 1);
      if (rc != MOSQ_ERR_SUCCESS) {
        // Any loop error drops the socket, and the next turn reconnects after the pause. After
        // Stop's mosquitto_disconnect, the error lands here and the break ends the thread.
        socketUp = false;
        std::unique_lock<std::mutex> lock(mutex);
        connected = false;
        if (networkStop) break;
        networkWake.wait_for(lock, std::chrono::seconds(delay), [&] { return networkStop.load(); });
        delay = std::min(delay * 2, 30);
      } else {
        std::lock_guard<std::mutex> lock(mutex);
        // Resets the backoff only once OnConnect saw the session accepted. A broker that opens the
        // socket but then refuses keeps the pause doubling.
        if (connected) {
          delay = 1;
          toldDown = false;
        }
      }
    }
  }

  static std::string Reason(int rc) {
    // MOSQ_ERR_ERRNO means the cause is in errno, which is read right after the failing call.
    return rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
  }

  std::string Address() const { return options.host + ":" + std::to_string(options.port); }

  // Hands queued messages to libmosquitto while connected and the window has room.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The worker leaves the wait for one of two reasons. Either Stop has begun and there is
      // nothing or no connection left to send on, or a message is ready while connected with room
      // in the window. With 1000 of 1000 slots unacknowledged, it sleeps until OnPublish frees
      // one.
      wake.wait(lock, [&] {
        return (stopping && (queue.empty() || !connected)) ||
               (connected && !queue.empty() && inFlight < options.maxInFlight);
      });
      if (stopping && (queue.empty() || !connected)) break;
      std::string payload = std::move(queue.front());
      queue.pop_front();
      // Counted before unlocking, because OnPublish may run on the network thread before
      // mosquitto_publish returns.
      ++inFlight;
      lock.unlock();
      const int rc = mosquitto_publish(client.get(), nullptr, options.topic.c_str(),
                                       static_cast<int>(payload.size()), payload.data(), 1, false);
      lock.lock();
      if (rc != MOSQ_ERR_SUCCESS) {
        --inFlight;
        // The message goes back to the head of the queue, so it keeps its place before later ones;
        // a lost connection makes the worker wait for OnConnect.
        queue.push_front(std::move(payload));
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) {
          connected = false;
        } else {
          notices.push_back(std::string("MQTT: ") + mosquitto_strerror(rc));
          // For other errors, the failure is reported and the worker pauses up to 200 ms (less if
          // woken) before retrying the same message.
          wake.wait_for(lock, std::chrono::milliseconds(200));
        }
      }
    }
  }
};

MqttPublisher::MqttPublisher(MqttOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

MqttPublisher::~MqttPublisher() {
  Stop(std::chrono::seconds(2));  // the client is destroyed with the Impl, after this
}

Status MqttPublisher::Start() {
  Impl& d = *m_impl;
  std::call_once(g_mosquittoInit, [] { mosquitto_lib_init(); });
  d.client.reset(
      mosquitto_new(d.options.clientId.empty() ? nullptr : d.options.clientId.c_str(), true, &d));
  if (!d.client) return Status::Failure("MQTT: libmosquitto could not start");
  mosquitto* client = d.client.get();
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client, Impl::OnConnect);
  mosquitto_disconnect_callback_set(client, Impl::OnDisconnect);
  mosquitto_publish_callback_set(client, Impl::OnPublish);
  mosquitto_max_inflight_messages_set(client, static_cast<unsigned>(d.options.maxInFlight));
  const Credentials& c = d.options.credentials;
  if (!c.user.empty()) {
    mosquitto_username_pw_set(client, c.user.c_str(),
                              c.password.empty() ? nullptr : c.password.c_str());
  }
  // Marks the handle as used from two threads: the network thread runs the loop while the worker
  // publishes.
  mosquitto_threaded_set(client, true);
  // Both threads capture d by reference, which lives as long as m_impl; Stop joins both before the
  // client can be destroyed.
  d.network = std::thread([&d] { d.RunNetwork(); });
  d.loopStarted = true;
  d.worker = std::thread([&d] { d.Run(); });
  return Status::Ok();
}

void MqttPublisher::Publish(std::string_view payload) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // maxQueued counts only waiting messages, not those in flight. When the queue is full the new
  // message is dropped, and only the first drop of the publisher's life queues a notice.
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
    // clean is true only if everything was acknowledged within timeout. Setting stopping
    // afterwards lets the worker leave once the queue is empty or the connection is down.
    clean = d.wake.wait_for(lock, timeout, [&] { return d.queue.empty() && d.inFlight == 0; });
    d.stopping = true;
    d.wake.notify_all();
  }
  if (d.worker.joinable()) d.worker.join();
  // Called after the worker has joined, so no publish runs during the disconnect; the loop then
  // fails and the network thread ends.
  mosquitto_disconnect(d.client.get());
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // Set under mutex, so the network thread's wait predicate, checked under the same lock, cannot
    // miss it.
    d.networkStop = true;
  }
  d.networkWake.notify_all();
  if (d.network.joinable()) d.network.join();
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
  // The swap hands over the list and leaves it empty, so each notice is taken once.
  out.swap(m_impl->notices);
  return out;
}

MqttStats MqttPublisher::Stats() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  MqttStats stats = m_impl->stats;
  // waiting adds the unacknowledged messages to the queued ones.
  stats.waiting = m_impl->queue.size() + m_impl->inFlight;
  return stats;
}

}  // namespace kestul::publish
