// Sharing frames with the SatNOGS DB: each frame this station received, sent once, its
// submission state kept in the mission archive (archive_submissions.h), so that an outage, a
// refusal or a restart of the program neither loses a frame nor sends one twice.
//
// An answer 201 marks the frame sent. A timeout, no network, a 5xx or a 429 leave it waiting:
// it is tried again after a pause that doubles up to a minute (or as long as Retry-After
// says). A 400 sets it aside as refused with the server's message, told once and never sent
// again. Any other answer (a wrong URL: 404) stops the share, the frames staying waiting.
// Frames that only SatNOGS brought (its exports, a fetch) are never sent back.
//
// ShareArchive sends what the archive holds (kestul-cli --share); LiveShare is a record sink
// that sends the frames of a live connection as they arrive, from a thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_store.h"
#include "frame/status.h"
#include "load/record.h"
#include "publish/satnogs_protocol.h"

namespace kestul::publish {

struct ShareCounts {
  std::int64_t sent = 0;     // taken by the server
  std::int64_t waiting = 0;  // still to send
  std::int64_t refused = 0;  // refused by the server, set aside
};

// "shared: N sent, M waiting, K refused"
std::string FormatShareCounts(const ShareCounts& counts);

struct ShareTiming {
  std::chrono::milliseconds requestTimeout{10000};
  std::chrono::milliseconds firstPause{250};      // after the first failed try
  std::chrono::milliseconds longestPause{60000};  // the pause doubles up to this
  // A share of the archive gives up when the server has taken no frame for this long.
  std::chrono::milliseconds retryFor{120000};
};

// What a share tells while it runs (a refusal, an outage and its end), as lines of text.
using ShareNotice = std::function<void(const std::string&)>;

struct ShareResult {
  ShareCounts counts;
  // Ok, or why the share stopped early: the server could not be reached for retryFor, it
  // answered in a way that trying again cannot mend, or the archive failed.
  Status failure = Status::Ok();
};

// Sends every frame of the archive that is to be offered, oldest first, at most
// station.ratePerSecond a second; ends when all are sent or refused, when `stop` is set, or
// at a failure. `waiting` counts what is left to offer in the whole archive.
ShareResult ShareArchive(ArchiveStore& store, const SatnogsStation& station,
                         const ShareTiming& timing, const std::atomic<bool>& stop,
                         const ShareNotice& tell);

// The frames of a live connection to the SatNOGS DB, sent by a thread of its own in the
// order they arrive. OnRecord never waits: it queues the frame (at most kQueueFrames; those
// that do not fit stay waiting in the archive and are sent once the queue is empty).
class LiveShare : public RecordSink {
 public:
  static constexpr std::size_t kQueueFrames = 4096;

  // `archivePath`: the archive the live frames go into (its writer stands beside this sink).
  // `queueFrames`: the most frames queued (tests make it small).
  LiveShare(SatnogsStation station, ShareTiming timing, std::string archivePath,
            std::size_t queueFrames = kQueueFrames);
  ~LiveShare() override;
  LiveShare(const LiveShare&) = delete;
  LiveShare& operator=(const LiveShare&) = delete;

  void Start();
  bool OnRecord(const Record& record) override;
  // Sends what is queued for up to `wait`, then stops. The counts of the session: sent,
  // refused, and waiting (the session's frames not sent).
  ShareCounts Stop(std::chrono::milliseconds wait);
  // What the share has to tell now (each line begins with "SatNOGS DB").
  std::vector<std::string> TakeNotices();

 private:
  struct Queued {
    std::int64_t utcMillis = 0;
    std::array<std::uint8_t, kArchivedFrameBytes> bytes{};
  };
  void Run();
  void Tell(const std::string& text);

  SatnogsStation m_station;
  ShareTiming m_timing;
  std::string m_archivePath;
  std::size_t m_queueFrames;
  std::thread m_thread;
  std::atomic<bool> m_abort{false};

  std::mutex m_mutex;  // everything below
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Queued> m_queue;
  bool m_overflow = false;                    // frames did not fit: the archive is read for them
  std::optional<std::int64_t> m_firstMillis;  // the session's earliest frame
  std::int64_t m_dropped = 0;                 // frames not queued
  bool m_stopping = false;
  bool m_busy = false;
  bool m_ended = false;  // the thread has ended (stopped, or a failure it cannot mend)
  ShareCounts m_counts;
  std::vector<std::string> m_notices;
};

}  // namespace kestul::publish
