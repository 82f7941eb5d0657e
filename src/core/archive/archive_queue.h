// Archiving on a thread of its own: a RecordSink that copies what the archive needs of each
// record (the frame as received, its reception time, source and station) into a bounded queue
// of preallocated slots, and a worker thread that owns its own connection to the archive (the
// connections are per thread, archive_connection.h) and feeds an ArchiveWriter from the queue.
//
//   Status status;
//   auto queue = ArchiveQueue::Start(path, status);   // null: status says why
//   queue->SetWaitHook(...);                           // optional: what the producer does while
//                                                      // it waits for room (the window: events)
//   RecordFanOut out({&table, queue.get()});
//   ... the load calls OnSourceStart, OnRecord, OnSourceDone ...
//   queue->Finish();   // no more records: the worker archives the rest, commits and ends
//   queue->Wait();     // or hear it through the progress hook (`finished`)
//
// Nothing is lost: every record handed over is archived (or counted as not archived by the
// writer's rules). A full queue makes the producer wait for room: a file load reads no further
// until the worker has caught up, and while it waits the wait hook runs every few milliseconds.
// A live session's reader waits the same way, without a hook; the queue holds several seconds
// of the fastest live stream, so it waits only when the archive has been held up for that long
// (another program holding the write lock), and then TCP makes the TNC wait for it.
//
// The worker commits what it has written when the queue has stayed empty for a short while
// (`idleCommit`), at least once per `writer.commitInterval` while frames keep coming, and at the
// end of each source: a live stream is committed in batches instead of frame by frame.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_store.h"
#include "archive/archive_writer.h"
#include "load/record.h"

namespace kestul {

struct ArchiveQueueOptions {
  // Records (and source beginnings and ends) the queue holds: 65536 are more than three seconds
  // of a live stream of 20 000 frames a second, about 12 MB.
  std::size_t capacity = std::size_t{1} << 16;
  // The writer's transactions: at most this long open while frames keep coming.
  std::chrono::milliseconds commitInterval{1000};
  // An open transaction is committed once the queue has been empty this long.
  std::chrono::milliseconds idleCommit{20};
  // The progress hook runs at most this often while frames are archived (and always at the
  // end and after a commit of an idle queue).
  std::chrono::milliseconds progressInterval{100};
  // How often the wait hook runs while the producer waits for room.
  std::chrono::milliseconds waitSlice{10};
  int busyTimeoutMs = kArchiveBusyTimeoutMs;
};

// What the worker has done so far.
struct ArchiveProgress {
  std::int64_t framesQueued = 0;    // records handed to the queue
  std::int64_t framesArchived = 0;  // of them, taken by the writer (committed or not)
  ArchiveImportCounts counts;       // the writer's totals of what is committed or lost
  Status lastFailure = Status::Ok();
  bool finished = false;  // Finish() was called and everything is committed: the worker ended
};

// One thread hands records over (the producer); the worker takes them.
class ArchiveQueue : public RecordSink {
 public:
  // Starts the worker, which opens the archive at `path` on its own thread; returns once it is
  // open. Null with `status` saying why when it cannot be opened (ArchiveStore::Open's words).
  static std::unique_ptr<ArchiveQueue> Start(const std::string& path, Status& status,
                                             const ArchiveQueueOptions& options = {});
  // Finishes and waits for the worker.
  ~ArchiveQueue() override;
  ArchiveQueue(const ArchiveQueue&) = delete;
  ArchiveQueue& operator=(const ArchiveQueue&) = delete;

  const std::string& Path() const { return m_path; }
  std::size_t Slots() const { return m_slots.size(); }

  // Runs on the producer's thread while it waits for room, every `waitSlice`. Set before the
  // first record.
  void SetWaitHook(std::function<void()> hook) { m_waitHook = std::move(hook); }
  // Runs on the worker's thread with the progress (see progressInterval). It must not call the
  // queue. Set before the first record.
  void SetProgressHook(std::function<void(const ArchiveProgress&)> hook);

  void OnSourceStart(const SourceInfo& source) override;
  // Always true: archiving never decides whether the load stored a record.
  bool OnRecord(const Record& record) override;
  void OnSourceDone(const SourceEnd& end) override;

  // No more records (any handed over later are counted as not archived): the worker archives what
  // is queued, commits and ends. Returns at once.
  void Finish();
  // Waits up to `timeout` for the worker to end after Finish(); true when it has.
  bool Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

  ArchiveProgress Progress() const;

 private:
  struct Slot {
    enum class Kind : std::uint8_t { kStart, kRecord, kDone };
    Kind kind = Kind::kRecord;
    SourceKind sourceKind = SourceKind::kKissFile;
    std::int64_t utcMillis = kNoUtcTime;
    std::uint16_t frameSize = 0;
    std::array<std::uint8_t, kArchivedFrameBytes> frame{};
    std::string text;  // the station of a record, the name of a source
    SourceEnd end;
  };

  ArchiveQueue(std::string path, const ArchiveQueueOptions& options);
  // The next free slot, waiting for room when the queue is full; null after Finish().
  Slot* NextSlot();
  // Hands the slot NextSlot gave to the worker.
  void Push();
  void Run();
  void Archive(const Slot& slot, ArchiveWriter& writer, Record& record, SourceInfo& source);
  void Publish(ArchiveWriter* writer, bool finished);
  // The progress with the records not queued; under m_mutex.
  ArchiveProgress Snapshot() const;

  const std::string m_path;
  const ArchiveQueueOptions m_options;
  std::vector<Slot> m_slots;
  std::function<void()> m_waitHook;
  std::function<void(const ArchiveProgress&)> m_progressHook;

  // The slots between head and tail are the worker's, the others the producer's: each moves its
  // own end without a lock, and takes the mutex only to sleep or to wake the other.
  std::atomic<std::uint64_t> m_head{0};   // the next slot the worker takes
  std::atomic<std::uint64_t> m_tail{0};   // the next slot the producer fills
  std::uint64_t m_knownHead = 0;          // the producer's last look at the head
  std::atomic<std::int64_t> m_queued{0};  // records handed over
  std::atomic<bool> m_producerWaiting{false};
  std::atomic<bool> m_workerWaiting{false};
  std::atomic<bool> m_finishing{false};

  mutable std::mutex m_mutex;
  std::condition_variable m_room;      // the producer waits for it
  std::condition_variable m_work;      // the worker waits for records or the end
  std::condition_variable m_progress;  // the worker has opened the archive, or ended
  bool m_opened = false;               // the worker has tried to open the archive
  Status m_openStatus = Status::Ok();
  ArchiveProgress m_state;
  // Records not queued: handed over after Finish(), or with a frame longer than a telemetry
  // frame (never made by this program's readers). Counted as not archived.
  std::int64_t m_notQueued = 0;
  std::thread m_worker;
};

}  // namespace kestul
