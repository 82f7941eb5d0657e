// Sharing frames with the SatNOGS DB: see satnogs_share.h.
#include "publish/satnogs_share.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_submissions.h"
#include "publish/satnogs_client.h"

namespace kestul::publish {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Frames read from the archive at a time.
constexpr std::size_t kBatchFrames = 256;

// What the server said, on one line and short: the answer kept with the frame and told.
std::string AnswerText(const HttpAnswer& answer) {
  if (!answer.answered) return answer.failure;
  std::string text = "HTTP " + std::to_string(answer.status);
  std::string body;
  for (const char c : answer.body) {
    if (body.size() >= 300) break;
    body += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  while (!body.empty() && body.back() == ' ') body.pop_back();
  if (!body.empty()) text += " " + body;
  return text;
}

// Sleeps until `until`, waking early when `stop` is set. False when it was.
bool SleepUntil(Clock::time_point until, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
  return false;
}

// One frame offered until the server takes or refuses it, each try kept in the archive: the
// piece that the archive's share and the live share have in common. Paced at the station's
// rate; pauses between tries as satnogs_share.h says.
class Offerer {
 public:
  enum class Result { kSent, kRefused, kGaveUp, kFatal, kStopped };

  // `stop` ends the share between requests. A request under way is broken off only by
  // `abortRequests` (when given): one broken off after it reached the server leaves its frame
  // waiting, to be sent a second time.
  Offerer(const SatnogsStation& station, const ShareTiming& timing, const std::atomic<bool>& stop,
          const std::atomic<bool>* abortRequests, ShareNotice tell, bool giveUp)
      : m_station(station),
        m_timing(timing),
        m_stop(stop),
        m_tell(std::move(tell)),
        m_giveUp(giveUp),
        m_url(TelemetryUrl(station.baseUrl)),
        m_client(timing.requestTimeout, abortRequests),
        m_lastTaken(Clock::now()),
        m_nextSlot(Clock::now()) {
    if (station.ratePerSecond > 0) {
      m_interval = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / station.ratePerSecond));
    }
  }

  // `raw`: the frame as received, command byte first. `key`: the archived frame whose state
  // `submissions` keeps (none: not kept). `failure` says why on kGaveUp, kFatal and a failed
  // archive.
  Result Offer(ArchiveSubmissions* submissions, std::optional<std::int64_t> key,
               std::int64_t utcMillis, const std::uint8_t* raw, std::size_t size, Status& failure) {
    const std::string form = SubmissionForm(m_station, utcMillis, raw + 1, size - 1);
    for (;;) {
      if (!SleepUntil(m_nextSlot, m_stop)) return Result::kStopped;
      m_nextSlot = std::max(m_nextSlot, Clock::now()) + m_interval;
      const HttpAnswer answer = m_client.PostForm(m_url, form);
      if (answer.stopped) return Result::kStopped;
      const std::string text = AnswerText(answer);
      const bool taken = answer.answered && answer.status >= 200 && answer.status < 300;
      const bool refused = answer.answered && answer.status == 400;
      const bool again = !answer.answered || answer.status == 429 || answer.status >= 500;
      const SubmissionState state = taken     ? SubmissionState::kSent
                                    : refused ? SubmissionState::kRefused
                                              : SubmissionState::kWaiting;
      if (submissions != nullptr && key) {
        const Status kept = submissions->Record(*key, state, NowMillis(), text);
        if (!kept) {
          failure = Status::Failure("cannot keep the frame's submission: " + kept.Reason());
          return Result::kFatal;
        }
      }
      if (taken) {
        if (m_outage) Tell("SatNOGS DB takes frames again");
        m_outage = false;
        m_pause = std::chrono::milliseconds(0);
        m_lastTaken = Clock::now();
        return Result::kSent;
      }
      if (refused) {
        Tell("SatNOGS DB refused the frame of " + SatnogsTimestamp(utcMillis) + ": " + text);
        return Result::kRefused;
      }
      if (!again) {
        failure = Status::Failure("SatNOGS DB answered " + text + " at " + m_url +
                                  "; the frames stay waiting");
        return Result::kFatal;
      }
      if (m_giveUp && Clock::now() - m_lastTaken >= m_timing.retryFor) {
        failure = Status::Failure("SatNOGS DB took no frame for " +
                                  std::to_string(m_timing.retryFor.count() / 1000) + " s (" + text +
                                  "); the frames stay waiting");
        return Result::kGaveUp;
      }
      m_pause =
          m_pause.count() == 0 ? m_timing.firstPause : std::min(m_pause * 2, m_timing.longestPause);
      std::chrono::milliseconds wait = m_pause;
      if (answer.answered && answer.status == 429) {
        if (const std::optional<double> asked = RetryAfterSeconds(answer.retryAfter)) {
          wait = std::chrono::milliseconds(static_cast<std::int64_t>(*asked * 1000));
        }
      }
      if (!m_outage) {
        Tell("SatNOGS DB: " + text + "; frames wait and are tried again");
        m_outage = true;
      }
      m_nextSlot = std::max(m_nextSlot, Clock::now() + wait);
    }
  }

 private:
  void Tell(const std::string& text) const {
    if (m_tell) m_tell(text);
  }

  const SatnogsStation& m_station;
  const ShareTiming& m_timing;
  const std::atomic<bool>& m_stop;
  ShareNotice m_tell;
  bool m_giveUp;
  std::string m_url;
  SatnogsClient m_client;
  Clock::duration m_interval{0};
  std::chrono::milliseconds m_pause{0};
  bool m_outage = false;
  Clock::time_point m_lastTaken;
  Clock::time_point m_nextSlot;
};

}  // namespace

std::string FormatShareCounts(const ShareCounts& counts) {
  return "shared: " + std::to_string(counts.sent) + " sent, " + std::to_string(counts.waiting) +
         " waiting, " + std::to_string(counts.refused) + " refused";
}

ShareResult ShareArchive(ArchiveStore& store, const SatnogsStation& station,
                         const ShareTiming& timing, const std::atomic<bool>& stop,
                         const ShareNotice& tell) {
  ShareResult result;
  ArchiveSubmissions submissions(store);
  Offerer offerer(station, timing, stop, nullptr, tell, true);
  const std::int64_t firstKey = FirstFrameKeyOf(kArchiveFirstMillis);
  std::int64_t after = firstKey - 1;
  std::vector<ShareCandidate> batch;
  bool ended = false;
  while (!ended && !stop.load()) {
    if (Status read = submissions.NextToShare(after, kBatchFrames, batch); !read) {
      result.failure = read;
      break;
    }
    if (batch.empty()) break;
    for (const ShareCandidate& frame : batch) {
      Status failure = Status::Ok();
      const Offerer::Result r =
          offerer.Offer(&submissions, frame.key, frame.utcMillis, frame.bytes.data(),
                        static_cast<std::size_t>(frame.size), failure);
      if (r == Offerer::Result::kSent) ++result.counts.sent;
      if (r == Offerer::Result::kRefused) ++result.counts.refused;
      if (r == Offerer::Result::kGaveUp || r == Offerer::Result::kFatal) result.failure = failure;
      if (r != Offerer::Result::kSent && r != Offerer::Result::kRefused) {
        ended = true;
        break;
      }
      after = frame.key;
    }
  }
  const Status counted = submissions.CountToShare(firstKey, result.counts.waiting);
  if (!counted && result.failure) result.failure = counted;
  return result;
}

LiveShare::LiveShare(SatnogsStation station, ShareTiming timing, std::string archivePath,
                     std::size_t queueFrames)
    : m_station(std::move(station)),
      m_timing(timing),
      m_archivePath(std::move(archivePath)),
      m_queueFrames(queueFrames) {}

LiveShare::~LiveShare() {
  if (m_thread.joinable()) Stop(std::chrono::seconds(2));
}

void LiveShare::Start() {
  m_thread = std::thread([this] { Run(); });
}

bool LiveShare::OnRecord(const Record& record) {
  // Frames that SatNOGS itself brought are never sent back; a frame without a UTC time or
  // that is not whole is not archived and has no timestamp to send.
  if (record.sourceKind == SourceKind::kSatnogsFile || record.utcMillis == kNoUtcTime ||
      record.frameSize != static_cast<std::size_t>(kArchivedFrameBytes) ||
      record.utcMillis < kArchiveFirstMillis || record.utcMillis > kArchiveLastMillis) {
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_firstMillis || record.utcMillis < *m_firstMillis) m_firstMillis = record.utcMillis;
    if (m_queue.size() >= m_queueFrames) {
      m_overflow = true;
      ++m_dropped;
    } else {
      Queued queued;
      queued.utcMillis = record.utcMillis;
      std::memcpy(queued.bytes.data(), record.frame, record.frameSize);
      m_queue.push_back(queued);
    }
  }
  m_wake.notify_one();
  return true;
}

void LiveShare::Tell(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_notices.size() < 256) m_notices.push_back(text);
}

std::vector<std::string> LiveShare::TakeNotices() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  out.swap(m_notices);
  return out;
}

void LiveShare::Run() {
  // The archive on this thread's own connection, for the frames' submission states.
  Status opened = Status::Ok();
  std::unique_ptr<ArchiveStore> store =
      m_archivePath.empty() ? nullptr : ArchiveStore::Open(m_archivePath, opened);
  std::unique_ptr<ArchiveSubmissions> submissions;
  if (store) {
    submissions = std::make_unique<ArchiveSubmissions>(*store);
  } else {
    Tell("SatNOGS DB: the frames' submissions cannot be kept (" +
         (m_archivePath.empty() ? std::string("no archive") : opened.Reason()) +
         "); frames are sent as they arrive");
  }
  Offerer offerer(
      m_station, m_timing, m_abort, &m_abort, [this](const std::string& t) { Tell(t); }, false);
  bool fatal = false;
  std::int64_t after = 0;  // the last key read back from the archive for frames that did not fit
  bool scanning = false;

  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] {
      return m_abort.load() || m_stopping || !m_queue.empty() || (m_overflow && !fatal);
    });
    if (m_abort.load() || fatal) break;
    std::optional<Queued> next;
    std::optional<std::int64_t> key;
    if (!m_queue.empty()) {
      next = m_queue.front();
      m_queue.pop_front();
    } else if (m_overflow && submissions) {
      // Frames that did not fit: read back from the archive, oldest first.
      if (!scanning) {
        after = FirstFrameKeyOf(m_firstMillis.value_or(0)) - 1;
        scanning = true;
      }
      lock.unlock();
      std::vector<ShareCandidate> batch;
      const Status read = submissions->NextToShare(after, 1, batch);
      lock.lock();
      if (!read || batch.empty()) {
        m_overflow = false;
        scanning = false;
        if (!read) Tell("SatNOGS DB: " + read.Reason());
        continue;
      }
      Queued queued;
      queued.utcMillis = batch[0].utcMillis;
      queued.bytes = batch[0].bytes;
      next = queued;
      key = batch[0].key;
      after = batch[0].key;
    } else if (m_stopping) {
      break;
    } else {
      m_overflow = false;
      continue;
    }
    m_busy = true;
    lock.unlock();

    bool skip = false;
    if (submissions && !key) {
      // The archive's writer stands beside this sink and commits a live frame at once: wait
      // for it a little.
      const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
      while (submissions->FindFrame(next->utcMillis, next->bytes.data(), next->bytes.size(), key) &&
             !key && Clock::now() < until && !m_abort.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (submissions && key) {
      std::optional<SubmissionState> state;
      skip = submissions->StateOf(*key, state) && state && *state != SubmissionState::kWaiting;
    }
    Offerer::Result r = Offerer::Result::kStopped;
    Status failure = Status::Ok();
    if (!skip) {
      r = offerer.Offer(submissions.get(), key, next->utcMillis, next->bytes.data(),
                        next->bytes.size(), failure);
    }

    lock.lock();
    m_busy = false;
    if (!skip && r == Offerer::Result::kSent) ++m_counts.sent;
    if (!skip && r == Offerer::Result::kRefused) ++m_counts.refused;
    if (!skip && r == Offerer::Result::kFatal) {
      if (m_notices.size() < 256) m_notices.push_back(failure.Reason());
      fatal = true;
    }
    if (!skip && r == Offerer::Result::kStopped) {
      // Broken off: the frame stays waiting (counted below).
      m_queue.push_front(*next);
      break;
    }
    m_idle.notify_all();
  }
  // What is left waits: in the archive when it keeps the states, else only counted.
  std::int64_t waiting = static_cast<std::int64_t>(m_queue.size()) + m_dropped;
  const std::optional<std::int64_t> first = m_firstMillis;
  lock.unlock();
  if (submissions && first) {
    std::int64_t left = 0;
    if (submissions->CountToShare(FirstFrameKeyOf(*first), left)) waiting = left;
  } else if (submissions) {
    waiting = 0;
  }
  lock.lock();
  m_counts.waiting = waiting;
  m_busy = false;
  m_stopping = true;
  m_ended = true;
  m_idle.notify_all();
}

ShareCounts LiveShare::Stop(std::chrono::milliseconds wait) {
  if (!m_thread.joinable()) return m_counts;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // What is queued is sent for up to `wait`; then a try under way is broken off.
    m_idle.wait_for(lock, wait,
                    [&] { return m_ended || (m_queue.empty() && !m_busy && !m_overflow); });
  }
  m_abort = true;
  m_wake.notify_all();
  m_thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts;
}

}  // namespace kestul::publish
