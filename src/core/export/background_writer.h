// A file written whole or not at all (AtomicFileWriter) by a thread of its own, so that a long
// export formats its next chunk while the system copies the previous one into the file: on two
// cores the run takes about as long as the slower of the two instead of both together.
//
// The chunks go round: the caller fills one, hands it over and gets an empty one back, either
// one already written or, while fewer than kChunksInFlight exist, a new one. (Write copies a
// caller's bytes into a chunk of the writer's own instead.) When all of them
// wait to be written, handing one over waits until the oldest is out. Memory stays at a few
// chunks however long the file.
//
// A failed write is told by the next step after it (Hand, Drain or Commit) and by every later
// one, with its reason as AtomicFileWriter gives it; the chunks still waiting are dropped and
// Commit leaves the target as it was.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "export/file_writer.h"
#include "frame/status.h"

namespace kestul::exporting {

// Bytes on their way to a file: `used` of `capacity` filled.
struct ByteChunk {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t used = 0;
};

class BackgroundFileWriter {
 public:
  // The chunks that exist at once: the one being filled, one being written, one waiting.
  static constexpr std::size_t kChunksInFlight = 3;
  static constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

  BackgroundFileWriter() = default;
  // Abandons the file unless Commit succeeded.
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  // Opens the temporary file (AtomicFileWriter::Open) and starts the writing thread.
  Status Open(const std::string& path);
  // Queues `chunk`'s bytes and puts an empty chunk in its place, of `capacity` bytes when it is
  // a new one (a chunk that comes back keeps its own capacity). Returns the first failure of
  // the writes so far.
  Status Hand(ByteChunk& chunk, std::size_t capacity);
  // For a caller with a buffer of its own: copies `bytes` into a chunk of kCopyChunk bytes that
  // is handed over when full (and at Commit).
  Status Write(std::string_view bytes);
  // Waits until every queued chunk is written.
  Status Drain();
  // Writes what is queued, stops the thread and commits the file.
  Status Commit();
  // Stops the thread, drops what is queued and removes the temporary file.
  void Abandon();

 private:
  void Run();
  void Stop();

  AtomicFileWriter m_file;
  ByteChunk m_filling;  // Write's chunk
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<ByteChunk> m_queue;  // waiting to be written, oldest first
  std::vector<ByteChunk> m_free;  // written, to be filled again
  std::size_t m_chunks = 0;       // chunks made so far (one is always with the caller)
  bool m_writing = false;         // the thread holds a chunk it has taken off the queue
  bool m_stopping = false;
  Status m_status = Status::Ok();  // the first failure of a write
};

}  // namespace kestul::exporting
