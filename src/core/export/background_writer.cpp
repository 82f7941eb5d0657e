// The writing thread of a file written whole or not at all, and the round of chunks it shares
// with the thread that fills them.
#include "export/background_writer.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>

namespace kestul::exporting {
namespace {

// The signals a user or the system sends to the program (Ctrl+C, termination, ...) stay with
// the threads that were there before: the writer blocks them. Those a write itself causes
// (a pipe with no reader, a file beyond its size limit) and faults are left to it.
void BlockOutsideSignals() {
  sigset_t signals;
  sigfillset(&signals);
  for (const int own : {SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigdelset(&signals, own);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

BackgroundFileWriter::~BackgroundFileWriter() { Abandon(); }

Status BackgroundFileWriter::Open(const std::string& path) {
  Abandon();
  m_status = m_file.Open(path);
  if (!m_status) return m_status;
  m_stopping = false;
  m_thread = std::thread([this] {
    BlockOutsideSignals();
    Run();
  });
  return m_status;
}

void BackgroundFileWriter::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_queue.empty()) return;  // stopping with nothing left to write
    ByteChunk chunk = std::move(m_queue.front());
    m_queue.pop_front();
    m_writing = true;
    const bool failed = !m_status.IsOk();
    lock.unlock();
    Status written = Status::Ok();
    if (!failed) written = m_file.Write(std::string_view(chunk.data.get(), chunk.used));
    lock.lock();
    if (!written && m_status.IsOk()) m_status = std::move(written);
    chunk.used = 0;
    m_free.push_back(std::move(chunk));
    m_writing = false;
    m_changed.notify_all();
  }
}

Status BackgroundFileWriter::Hand(ByteChunk& chunk, std::size_t capacity) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_status || !m_thread.joinable()) {
    chunk.used = 0;  // nothing more reaches the file
    return m_status.IsOk() ? Status::Failure("not open") : m_status;
  }
  if (chunk.used == 0) return m_status;
  m_queue.push_back(std::move(chunk));
  m_changed.notify_all();
  if (m_free.empty() && m_chunks + 1 < kChunksInFlight) {
    ++m_chunks;
    lock.unlock();
    chunk.data = std::make_unique<char[]>(capacity);
    chunk.capacity = capacity;
    chunk.used = 0;
    return Status::Ok();
  }
  m_changed.wait(lock, [this] { return !m_free.empty(); });
  chunk = std::move(m_free.back());
  m_free.pop_back();
  return m_status;
}

Status BackgroundFileWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!m_filling.data) {
      m_filling.data = std::make_unique<char[]>(kCopyChunk);
      m_filling.capacity = kCopyChunk;
      m_filling.used = 0;
    }
    const std::size_t part = std::min(bytes.size(), m_filling.capacity - m_filling.used);
    std::memcpy(m_filling.data.get() + m_filling.used, bytes.data(), part);
    m_filling.used += part;
    bytes.remove_prefix(part);
    if (m_filling.used == m_filling.capacity) {
      const Status handed = Hand(m_filling, kCopyChunk);
      if (!handed) return handed;
    }
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}

Status BackgroundFileWriter::Drain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
  return m_status;
}

void BackgroundFileWriter::Stop() {
  if (!m_thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

Status BackgroundFileWriter::Commit() {
  if (m_filling.used > 0) static_cast<void>(Hand(m_filling, kCopyChunk));  // kept in m_status
  Stop();  // the thread writes out the queue before it ends
  if (m_status) m_status = m_file.Commit();
  if (!m_status) m_file.Abandon();
  return m_status;
}

void BackgroundFileWriter::Abandon() {
  m_filling.used = 0;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (ByteChunk& chunk : m_queue) m_free.push_back(std::move(chunk));
    m_queue.clear();
  }
  Stop();
  m_file.Abandon();
}

}  // namespace kestul::exporting
