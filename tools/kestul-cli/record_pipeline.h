// kestul-cli's batch run on several threads: the thread that reads splits the input into frames
// and hands them on in blocks; worker threads decode the frames of a block into values and
// format the text of every record stream; one writer thread takes the blocks in the order they
// were read and hands each record to the run's sinks, the streams taking their ready texts.
//
//   reader (the caller: FILEs, the archive's range)  --blocks of frames-->  workers (decode,
//   CSV / JSON Lines / line protocol text)  --blocks in any order-->  writer (in read order:
//   the limits' stage, the stored records' fan-out, the archive)
//
// So every sink sees exactly the records, the order and the calls of a run on one thread; the
// sinks that keep state across records (the limits' episodes, the archive, the line protocol's
// times of points) run on the writer alone. Memory is fixed: a block holds at most kBlockFrames
// frames and at most workers + 4 blocks exist.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/record_streams.h"
#include "load/load_target.h"
#include "load/record.h"

namespace kestul::cli {

class RecordPipeline : public FrameHandOff {
 public:
  static constexpr std::size_t kBlockFrames = 256;

  // `workers` threads (at least 1) format for `streams`; a record is stored while fewer than
  // `limit` were (below 0: no limit), which must be the rule of the sink given to Start.
  RecordPipeline(int workers, std::int64_t limit, std::vector<exporting::RecordStream*> streams);
  // Ends the threads (what was not finished is dropped).
  ~RecordPipeline() override;
  RecordPipeline(const RecordPipeline&) = delete;
  RecordPipeline& operator=(const RecordPipeline&) = delete;

  // What stands for stream i among the sinks: it hands the stream the text of each record.
  RecordSink& StreamSink(std::size_t i);

  // Starts the threads: the records go to `sink`, each annotated by `step` (may be null) first.
  void Start(RecordSink& sink, RecordStep* step);
  // The reader's side (FrameHandOff), on the thread that reads.
  void OnSourceStart(const SourceInfo& source) override;
  bool OnFrame(const FrameBuffer& frame, const Reception& reception, SourceKind kind) override;
  void OnSourceDone(const SourceEnd& end) override;
  // Hands on the last block and waits until the writer has handed on every record. An
  // exception of a worker or of the writer (not enough memory) comes out here.
  void Finish();

 private:
  struct Block;
  class StreamTaker;

  void HandOn();  // the block being filled, to the workers
  void WorkerLoop();
  void WriterLoop();
  void Format(Block& block, std::vector<std::unique_ptr<exporting::RecordFormatter>>& formatters,
              FrameBuffer& scratch);
  void Deliver(Block& block);
  void Fail(std::exception_ptr error);
  void Stop();

  const int m_workerCount;
  const std::int64_t m_limit;
  std::int64_t m_offered = 0;  // frames handed over so far (reader)
  std::vector<exporting::RecordStream*> m_streams;
  std::vector<std::unique_ptr<StreamTaker>> m_streamSinks;
  RecordSink* m_sink = nullptr;
  RecordStep* m_step = nullptr;

  std::vector<std::unique_ptr<Block>> m_blocks;
  Block* m_filling = nullptr;        // reader
  std::uint64_t m_nextSequence = 0;  // reader: the sequence of the next block handed on
  std::string m_sourceName;          // writer: the name of the source being delivered
  // The block and frame being delivered (writer), for the stream sinks.
  const Block* m_current = nullptr;
  std::size_t m_currentFrame = 0;

  std::mutex m_mutex;
  std::condition_variable m_freeReady;  // the reader waits for a free block
  std::condition_variable m_workReady;  // the workers wait for a block to format
  std::condition_variable m_doneReady;  // the writer waits for the next block in order
  std::vector<Block*> m_free;
  std::deque<Block*> m_work;  // in the order handed on
  std::vector<Block*> m_done;
  std::uint64_t m_handedOn = 0;    // blocks handed on
  std::uint64_t m_written = 0;     // blocks delivered
  std::unique_ptr<Block> m_spare;  // the reader's block once the run has failed
  bool m_readingEnded = false;
  bool m_stopping = false;
  std::exception_ptr m_error;
  std::vector<std::thread> m_threads;
};

}  // namespace kestul::cli
