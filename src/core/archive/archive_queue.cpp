// Archiving on a thread of its own: see archive_queue.h.
#include "archive/archive_queue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestul {
namespace {

using Clock = std::chrono::steady_clock;

// Slots the worker takes at once: small enough that the producer gets room back in steps.
constexpr std::uint64_t kMostPerBatch = 1024;

}  // namespace

std::unique_ptr<ArchiveQueue> ArchiveQueue::Start(const std::string& path, Status& status,
                                                  const ArchiveQueueOptions& options) {
  std::unique_ptr<ArchiveQueue> queue(new ArchiveQueue(path, options));
  queue->m_worker = std::thread([q = queue.get()] { q->Run(); });
  std::unique_lock<std::mutex> lock(queue->m_mutex);
  queue->m_progress.wait(lock, [&] { return queue->m_opened; });
  status = queue->m_openStatus;
  if (status) return queue;
  lock.unlock();
  queue->m_worker.join();
  return nullptr;
}

ArchiveQueue::ArchiveQueue(std::string path, const ArchiveQueueOptions& options)
    : m_path(std::move(path)),
      m_options(options),
      m_slots(std::max<std::size_t>(options.capacity, 2)) {}

ArchiveQueue::~ArchiveQueue() {
  Finish();
  if (m_worker.joinable()) m_worker.join();
}

void ArchiveQueue::SetProgressHook(std::function<void(const ArchiveProgress&)> hook) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_progressHook = std::move(hook);
}

ArchiveQueue::Slot* ArchiveQueue::NextSlot() {
  if (m_finishing.load()) {
    // After Finish() the worker may have ended: a late record is counted, never waited for.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_notQueued;
    return nullptr;
  }
  const std::uint64_t tail = m_tail.load(std::memory_order_relaxed);  // the producer's own
  const std::uint64_t size = m_slots.size();
  if (tail - m_knownHead >= size) m_knownHead = m_head.load();
  if (tail - m_knownHead >= size) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto room = [&] {
      m_knownHead = m_head.load();
      return tail - m_knownHead < size;
    };
    // Told before the look at the head: the worker either frees a slot before that look or
    // sees the producer waiting and wakes it.
    m_producerWaiting.store(true);
    while (!room()) {
      if (!m_waitHook) {
        m_room.wait(lock, room);
        break;
      }
      if (m_room.wait_for(lock, m_options.waitSlice, room)) break;
      // Still full: the producer's own business (the window's events) goes on meanwhile.
      lock.unlock();
      m_waitHook();
      lock.lock();
    }
    m_producerWaiting.store(false);
  }
  // The slot at the tail is the producer's until Push hands it over.
  return &m_slots[tail % size];
}

void ArchiveQueue::Push() {
  const std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
  if (m_slots[tail % m_slots.size()].kind == Slot::Kind::kRecord) {
    m_queued.fetch_add(1, std::memory_order_relaxed);
  }
  // Publishes the slot's contents with the tail; then the worker is woken when it sleeps.
  m_tail.store(tail + 1);
  if (m_workerWaiting.load()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work.notify_one();
  }
}

void ArchiveQueue::OnSourceStart(const SourceInfo& source) {
  Slot* slot = NextSlot();
  if (slot == nullptr) return;
  slot->kind = Slot::Kind::kStart;
  slot->sourceKind = source.kind;
  slot->text = source.name;
  Push();
}

bool ArchiveQueue::OnRecord(const Record& record) {
  if (record.frameSize > kArchivedFrameBytes) {
    // Never made by this program's readers: a telemetry frame is kArchivedFrameBytes long.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_notQueued;
    return true;
  }
  Slot* slot = NextSlot();
  if (slot == nullptr) return true;
  slot->kind = Slot::Kind::kRecord;
  slot->sourceKind = record.sourceKind;
  slot->utcMillis = record.utcMillis;
  slot->frameSize = static_cast<std::uint16_t>(record.frameSize);
  if (record.frameSize > 0) std::memcpy(slot->frame.data(), record.frame, record.frameSize);
  slot->text.assign(record.station.data(), record.station.size());
  Push();
  return true;
}

void ArchiveQueue::OnSourceDone(const SourceEnd& end) {
  Slot* slot = NextSlot();
  if (slot == nullptr) return;
  slot->kind = Slot::Kind::kDone;
  slot->end = end;
  Push();
}

void ArchiveQueue::Finish() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_finishing.store(true);
  m_work.notify_one();
}

bool ArchiveQueue::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto done = [&] { return m_state.finished; };
  if (timeout == std::chrono::milliseconds::max()) {
    m_progress.wait(lock, done);
    return true;
  }
  return m_progress.wait_for(lock, timeout, done);
}

ArchiveProgress ArchiveQueue::Progress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Snapshot();
}

ArchiveProgress ArchiveQueue::Snapshot() const {
  ArchiveProgress progress = m_state;
  progress.framesQueued = m_queued.load(std::memory_order_relaxed);
  progress.counts.framesNotArchived += m_notQueued;
  return progress;
}

void ArchiveQueue::Archive(const Slot& slot, ArchiveWriter& writer, Record& record,
                           SourceInfo& source) {
  switch (slot.kind) {
    case Slot::Kind::kStart:
      source.kind = slot.sourceKind;
      source.name = slot.text;
      writer.OnSourceStart(source);
      break;
    case Slot::Kind::kRecord:
      record.utcMillis = slot.utcMillis;
      record.sourceKind = slot.sourceKind;
      record.sourceName = source.name;
      record.station = slot.text;
      record.frame = slot.frame.data();
      record.frameSize = slot.frameSize;
      writer.OnRecord(record);
      break;
    case Slot::Kind::kDone:
      writer.OnSourceDone(slot.end);
      break;
  }
}

// The writer's totals to Progress() and the hook; `writer` null: nothing was opened. The end is
// told to the hook before Wait() returns.
void ArchiveQueue::Publish(ArchiveWriter* writer, bool finished) {
  std::function<void(const ArchiveProgress&)> hook;
  ArchiveProgress progress;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writer != nullptr) {
      m_state.counts = writer->Counts();
      m_state.lastFailure = writer->LastFailure();
    }
    progress = Snapshot();
    progress.finished = finished;
    hook = m_progressHook;
  }
  if (hook) hook(progress);
  if (finished) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.finished = true;
    m_progress.notify_all();
  }
}

void ArchiveQueue::Run() {
  Status status = Status::Ok();
  std::unique_ptr<ArchiveStore> store =
      ArchiveStore::Open(m_path, status, ArchiveOptions{m_options.busyTimeoutMs});
  std::unique_ptr<ArchiveWriter> writer;
  if (store) {
    ArchiveWriterOptions writerOptions;
    writerOptions.commitInterval = m_options.commitInterval;
    // Live frames are committed in batches: when the queue runs dry, or once per interval.
    writerOptions.commitEachLiveFrame = false;
    writer = std::make_unique<ArchiveWriter>(*store, writerOptions);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened = true;
    m_openStatus = status;
    m_progress.notify_all();
  }
  if (!writer) return;

  Record record;
  SourceInfo source;
  bool uncommitted = false;  // records archived since the last commit
  auto lastPublished = Clock::now();
  for (;;) {
    std::uint64_t from = 0, to = 0;
    bool idle = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      const auto ready = [&] { return m_tail.load() != m_head.load() || m_finishing.load(); };
      // Told before the look at the tail (see NextSlot).
      m_workerWaiting.store(true);
      if (uncommitted) {
        idle = !m_work.wait_for(lock, m_options.idleCommit, ready);
      } else {
        m_work.wait(lock, ready);
      }
      m_workerWaiting.store(false);
      if (!idle) {
        from = m_head.load();
        const std::uint64_t tail = m_tail.load();
        if (tail == from) break;  // finishing, and everything is archived
        to = std::min(tail, from + kMostPerBatch);
      }
    }
    if (idle) {
      static_cast<void>(writer->Flush());  // a failure is kept in LastFailure()
      uncommitted = false;
      Publish(writer.get(), false);
      lastPublished = Clock::now();
      continue;
    }
    std::int64_t records = 0;
    for (std::uint64_t i = from; i < to; ++i) {
      const Slot& slot = m_slots[i % m_slots.size()];
      if (slot.kind == Slot::Kind::kRecord) ++records;
      Archive(slot, *writer, record, source);
    }
    uncommitted = true;
    m_head.store(to);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_state.framesArchived += records;
      if (m_producerWaiting.load()) m_room.notify_one();
    }
    if (Clock::now() - lastPublished >= m_options.progressInterval) {
      Publish(writer.get(), false);
      lastPublished = Clock::now();
    }
  }
  static_cast<void>(writer->Flush());
  Publish(writer.get(), false);
  writer.reset();
  store.reset();
  Publish(nullptr, true);
}

}  // namespace kestul
