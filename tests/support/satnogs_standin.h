// A stand-in for the SatNOGS DB's telemetry API, for tests and benchmarks: a small HTTP/1.1
// server on 127.0.0.1 (keeps connections open between requests, one thread per connection)
// that behaves as the DB's documentation and code say, and that can be made to fail.
//
//   POST /api/telemetry/ (a form): 201 with an empty body; 400 when noradID or the position
//   (latitude 48.10N / 33.90S, longitude 12.34E / 5.60W) is missing or malformed, or the frame
//   is empty or not hex. No token needed, no uniqueness: a frame sent twice is stored twice.
//   GET /api/telemetry/?satellite=N&start=ISO&end=ISO[&page=K]: needs "Authorization: Token
//   <token>" (401 otherwise); the frames of that satellite with start <= time <= end, newest
//   first, in pages of 25: {"next": URL|null, "previous": URL|null, "results": [...]}.
//
// Faults at will: every n-th request answered 500, a 429 with Retry-After after n requests
// (and to every request that comes back before that time), a delay before every answer,
// connections closed without an answer, frames refused with 400, and Stop/Start on the same
// port for an outage.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestul::testsupport {

// A frame the stand-in serves to a fetch.
struct StandinFrame {
  std::string frameHex;
  std::string timestamp;  // as the DB writes it, e.g. 2025-10-02T17:49:22Z or ...22.123000Z
  std::string observer;   // "CALL-GRID"
  int stationId = 0;
};

// A request as the stand-in saw it.
struct StandinRequest {
  std::string method;
  std::string target;
  std::string authorization;  // the Authorization header, or empty
  std::string body;
  int status = 0;  // what it answered; 0: dropped
  std::chrono::steady_clock::time_point at;
};

class SatnogsStandin {
 public:
  static constexpr int kPageSize = 25;

  SatnogsStandin();
  ~SatnogsStandin();
  SatnogsStandin(const SatnogsStandin&) = delete;
  SatnogsStandin& operator=(const SatnogsStandin&) = delete;

  // Listens on 127.0.0.1:port (0: a free port, kept for later Starts). False when it cannot.
  bool Start(int port = 0);
  // Stops listening and closes every connection: the server is away.
  void Stop();
  int Port() const { return m_port; }
  std::string BaseUrl() const;

  // The token a fetch must carry, and the satellite and frames it serves.
  void SetToken(const std::string& token);
  void SetFrames(int noradId, std::vector<StandinFrame> frames);
  // Every n-th request (counted from the start) is answered 500; 0: none.
  void FailEvery(int n);
  // After every n requests answered, the next is answered 429 with Retry-After: seconds, and
  // so is any request before that time has passed (counted in TooEarly); 0: none.
  void ThrottleAfter(int n, int seconds);
  // Every answer waits this long first.
  void SetDelay(std::chrono::milliseconds delay);
  // The next n requests: the connection is closed without an answer (nothing is stored).
  void DropNext(int n);
  // Submissions of this frame (upper-case hex) are answered 400 with a message.
  void RefuseFrame(const std::string& hex);

  // Form fields of every submission it stored (answered 201), in order, and their raw bodies.
  std::vector<std::map<std::string, std::string>> Stored() const;
  std::vector<std::string> StoredBodies() const;
  std::vector<StandinRequest> Requests() const;
  // Requests that came while a 429's Retry-After had not yet passed.
  int TooEarly() const;
  // Connections accepted since the object was made: a client that keeps its connection opens
  // few.
  int Connections() const;

 private:
  struct Connection;
  void AcceptLoop();
  void Serve(int fd);
  // The answer to one request: status, headers, body. Status 0 drops the connection.
  int Answer(const std::string& method, const std::string& target,
             const std::map<std::string, std::string>& headers, const std::string& body,
             std::string& extraHeaders, std::string& answerBody);

  int m_port = 0;
  std::atomic<int> m_listener{-1};
  std::thread m_acceptor;

  mutable std::mutex m_mutex;  // everything below
  std::vector<std::thread> m_threads;
  std::set<int> m_open;  // connection sockets
  std::string m_token;
  int m_norad = 0;
  std::vector<StandinFrame> m_frames;
  int m_failEvery = 0;
  int m_throttleAfter = 0;
  int m_throttleSeconds = 0;
  int m_sinceThrottle = 0;
  std::chrono::steady_clock::time_point m_throttledUntil{};
  int m_tooEarly = 0;
  std::chrono::milliseconds m_delay{0};
  int m_drop = 0;
  std::set<std::string> m_refused;
  int m_count = 0;
  int m_connections = 0;
  std::vector<std::map<std::string, std::string>> m_stored;
  std::vector<std::string> m_storedBodies;
  std::vector<StandinRequest> m_requests;
};

// The fields of a form body, decoded ('+' and %XX).
std::map<std::string, std::string> DecodeForm(const std::string& body);

}  // namespace kestul::testsupport
