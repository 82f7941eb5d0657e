// Line protocol to an InfluxDB 1.x server over its HTTP write API, for live passes.
//
// Threads: Submit may be called from any one thread (the CLI's blocking live loop, a Qt slot)
// and never waits for the network: points collect in memory and a background thread of the
// writer POSTs them in batches, each batch at most `maxBatchAge` old (or sooner when it
// reaches `maxBatchBytes`). TakeNotices hands what the writer has to tell to whoever polls it
// (a timer of the window, the CLI after each frame); nothing is printed by the writer itself.
//
// Nothing lost: when the server cannot be reached, times out or answers 5xx (or another error
// that is not about the data: 401, 403, 404 "database not found"), the batch is appended to a
// spool file in `spoolFolder` (<spoolName>.influx-spool.lp) and later batches follow it there,
// so the order is kept. Every `retryInterval` the oldest part of the spool is offered again;
// once all of it is accepted the file is emptied. The spool holds at most `maxSpoolBytes`;
// points beyond that are dropped and counted (told once per outage). A spool left by an
// earlier run (a crash, a stop before the server came back) is sent first.
//
// Nothing twice: a part of the spool is sent again only when no answer said it was stored.
// When a request did reach the server but its answer was lost (a timeout), InfluxDB stores the
// same points (same series, time and fields) again over themselves, so the database still
// holds each once.
//
// A 400 answer (bad data) is not retried: the server's message is told and the batch is
// appended to <spoolName>.influx-rejected.lp beside the spool for a person to look at. (A
// batch with some bad lines is a "partial write": InfluxDB stores the good ones; the whole
// batch is set aside, which is harmless since storing it again changes nothing.)
//
// Credentials (user and password as HTTP basic authentication, or a token) come from
// credentials.h; a URL with "user:password@" in it is refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frame/status.h"
#include "publish/credentials.h"

namespace kestul::publish {

struct InfluxOptions {
  // The write endpoint, for example http://127.0.0.1:8086/write?db=kestul&precision=ns
  std::string url;
  std::string spoolFolder;  // an existing folder, e.g. the capture's
  std::string spoolName = "kestul";
  Credentials credentials;
  std::chrono::milliseconds maxBatchAge{1000};
  std::size_t maxBatchBytes = std::size_t{1} << 20;
  std::uint64_t maxSpoolBytes = std::uint64_t{256} << 20;
  std::chrono::milliseconds retryInterval{1000};
  std::chrono::milliseconds requestTimeout{10000};
};

struct InfluxStats {
  std::int64_t sentPoints = 0;      // accepted by the server
  std::int64_t rejectedPoints = 0;  // answered 400, set aside
  std::int64_t droppedPoints = 0;   // the spool was full
  std::uint64_t spooledBytes = 0;   // waiting in the spool now
};

class InfluxWriter {
 public:
  explicit InfluxWriter(InfluxOptions options);
  // Stops with a short wait (Stop(2 s)) when still running.
  ~InfluxWriter();
  InfluxWriter(const InfluxWriter&) = delete;
  InfluxWriter& operator=(const InfluxWriter&) = delete;

  // Checks the URL, opens the spool and starts the background thread.
  Status Start();
  // Whole points, each ending in LF.
  void Submit(std::string_view lines);
  // Sends what is pending and waits up to `timeout` for the server; what is not sent by then
  // stays in the spool for the next run. Returns true when nothing is left waiting.
  bool Stop(std::chrono::milliseconds timeout);

  std::vector<std::string> TakeNotices();
  InfluxStats Stats() const;
  std::string SpoolPath() const;
  std::string RejectedPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The URL checked: http or https, no credentials in it, no precision but nanoseconds (the
// times the points carry). Empty when it is fine, else the reason.
std::string CheckInfluxUrl(std::string_view url);

}  // namespace kestul::publish
