// The batch run's threads: blocks of frames from the reader, decoded and formatted by the
// workers, handed to the sinks in the order read by the writer.
#include "record_pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "export/record_text.h"

namespace kestul::cli {

namespace {

// Text of one stream for the frames of a block, one after the other, in a chunk that a stream
// taking runs gets whole (and gives an empty one back for); grows to what a block needs.
struct TextRun {
  exporting::ByteChunk chunk;
  std::vector<std::size_t> ends;  // per frame: where its text ends (empty for a frame dropped)

  // Returns where `bytes` more bytes can be written; the caller advances `used` itself. Growth at
  // least doubles, with a 64 KiB floor: from capacity 0, asking for 300 gives 65536, and from
  // 65536 with 65500 used, asking for 100 gives 131072. Only the used bytes are copied, and any
  // pointer taken before a growth no longer points into the chunk.
  char* Room(std::size_t bytes) {
    if (chunk.used + bytes > chunk.capacity) {
      const std::size_t grown =
          std::max({chunk.capacity * 2, chunk.used + bytes, std::size_t{1} << 16});
      auto bigger = std::make_unique<char[]>(grown);
      if (chunk.used != 0) std::memcpy(bigger.get(), chunk.data.get(), chunk.used);
      chunk.data = std::move(bigger);
      chunk.capacity = grown;
    }
    return chunk.data.get() + chunk.used;
  }
  // A frame's text runs from the previous frame's end to its own, so a frame that was not
  // formatted gives an empty view. `ends` must hold an entry for every frame up to `frame`.
  std::string_view Of(std::size_t frame) const {
    const std::size_t begin = frame == 0 ? 0 : ends[frame - 1];
    return {chunk.data.get() + begin, ends[frame] - begin};
  }
};

}  // namespace

// One batch from the reader: its frames and source events in read order, plus the decoded values,
// lamp bits and per-stream texts that a worker adds in Format. Each block moves from free to
// filling, then to m_work, then to m_done and back to free, and only one thread uses it at a time.
struct RecordPipeline::Block {
  // Events keep source starts and ends interleaved with the frames, so Deliver replays the calls
  // in the order the reader made them.
  enum class EventKind : std::uint8_t { kSourceStart, kFrame, kSourceDone };
  struct Event {
    EventKind kind;
    std::uint32_t index;  // into starts, frames or ends
  };
  struct Frame {
    std::int64_t utcMillis;
    SourceKind kind;
    bool stored;
    // Where the frame as received, its label and its station lie in `bytes`.
    std::uint32_t received;
    std::uint32_t receivedSize;
    std::uint32_t label;
    std::uint32_t labelSize;
    std::uint32_t station;
    std::uint32_t stationSize;
  };

  // Set by HandOn; the writer delivers blocks in increasing sequence.
  std::uint64_t sequence = 0;
  std::vector<Event> events;
  std::vector<Frame> frames;
  std::vector<SourceInfo> starts;
  std::vector<SourceEnd> ends;
  std::string bytes;
  // Made by a worker.
  std::vector<ChannelValues> values;
  std::vector<std::uint32_t> lamps;
  std::vector<TextRun> texts;  // one per stream

  // Keep never returns an offset past bytes.size(), so substr does not throw here.
  std::string_view View(std::uint32_t at, std::uint32_t size) const {
    return std::string_view(bytes).substr(at, size);
  }
  // Returns the offset where the data starts, taken before appending.
  std::uint32_t Keep(const void* data, std::size_t size) {
    const auto at = static_cast<std::uint32_t>(bytes.size());
    if (size == 0) return at;  // an empty station may have no data at all
    bytes.append(static_cast<const char*>(data), size);
    return at;
  }
  // values, lamps and texts are left alone, because Format resizes and resets them before use.
  void Clear() {
    events.clear();
    frames.clear();
    starts.clear();
    ends.clear();
    bytes.clear();
  }
};

// Stands for a stream among the sinks: hands it the text the workers made for the record being
// delivered.
class RecordPipeline::StreamTaker : public RecordSink {
 public:
  StreamTaker(const RecordPipeline& pipeline, std::size_t index, exporting::RecordStream& stream)
      : m_pipeline(pipeline), m_index(index), m_stream(stream) {}
  void OnSourceStart(const SourceInfo& source) override { m_stream.OnSourceStart(source); }
  bool OnRecord(const Record& record) override {
    // Only stored records reach the streams, and the reader counted the same records as
    // stored (the rule of StoredFanOut), so every record here has its text.
    if (m_stream.TakesRuns()) {
      m_stream.CountFormatted();  // the block's texts go over whole after its records
    } else {
      // The text is the one Format wrote for this stream, for the frame that Deliver made current
      // before calling the sink.
      m_stream.TakeFormatted(record,
                             m_pipeline.m_current->texts[m_index].Of(m_pipeline.m_currentFrame));
    }
    // This sink never asks the run to stop.
    return true;
  }
  void OnSourceDone(const SourceEnd& end) override { m_stream.OnSourceDone(end); }

 private:
  const RecordPipeline& m_pipeline;
  std::size_t m_index;
  exporting::RecordStream& m_stream;
};

// A worker count below 1 becomes 1. Each StreamTaker keeps its stream's index, which selects that
// stream's TextRun in every block.
RecordPipeline::RecordPipeline(int workers, std::int64_t limit,
                               std::vector<exporting::RecordStream*> streams)
    : m_workerCount(std::max(workers, 1)), m_limit(limit), m_streams(std::move(streams)) {
  for (std::size_t i = 0; i < m_streams.size(); ++i) {
    m_streamSinks.push_back(std::make_unique<StreamTaker>(*this, i, *m_streams[i]));
  }
}

// Stop joins any threads still running; after Finish there are none left.
RecordPipeline::~RecordPipeline() { Stop(); }

RecordSink& RecordPipeline::StreamSink(std::size_t i) { return *m_streamSinks[i]; }

// Setting m_stopping under the lock and waking every waiter makes each loop return at its next
// check. Blocks not yet delivered are dropped.
void RecordPipeline::Stop() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_freeReady.notify_all();
  m_workReady.notify_all();
  m_doneReady.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
}

void RecordPipeline::Start(RecordSink& sink, RecordStep* step) {
  m_sink = &sink;
  m_step = step;
  // For example, 4 workers give 8 blocks: one filling and 7 free at the start. This bounds how far
  // the reader can run ahead of the writer.
  const std::size_t blockCount = static_cast<std::size_t>(m_workerCount) + 4;
  for (std::size_t i = 0; i < blockCount; ++i) {
    m_blocks.push_back(std::make_unique<Block>());
    // One TextRun per stream, in the same order as the formatters in Format.
    m_blocks.back()->texts.resize(m_streams.size());
    m_free.push_back(m_blocks.back().get());
  }
  m_filling = m_free.back();
  m_free.pop_back();
  // The workers start before the writer, so the writer is the last entry in m_threads.
  for (int i = 0; i < m_workerCount; ++i) m_threads.emplace_back([this] { WorkerLoop(); });
  m_threads.emplace_back([this] { WriterLoop(); });
}

void RecordPipeline::OnSourceStart(const SourceInfo& source) {
  Block& block = *m_filling;
  block.events.push_back(
      {Block::EventKind::kSourceStart, static_cast<std::uint32_t>(block.starts.size())});
  block.starts.push_back(source);
}

bool RecordPipeline::OnFrame(const FrameBuffer& frame, const Reception& reception,
                             SourceKind kind) {
  Block& block = *m_filling;
  // The rule of the run's stored records: the first `limit` frames.
  const bool stored = m_limit < 0 || m_offered < m_limit;
  ++m_offered;
  Block::Frame entry{};
  entry.utcMillis = reception.utcMillis;
  entry.kind = kind;
  entry.stored = stored;
  entry.receivedSize = static_cast<std::uint32_t>(frame.ReceivedSize());
  entry.received = block.Keep(frame.Received(), frame.ReceivedSize());
  const std::string& label = frame.TimestampLabel();
  entry.labelSize = static_cast<std::uint32_t>(label.size());
  entry.label = block.Keep(label.data(), label.size());
  entry.stationSize = static_cast<std::uint32_t>(reception.station.size());
  entry.station = block.Keep(reception.station.data(), reception.station.size());
  block.events.push_back(
      {Block::EventKind::kFrame, static_cast<std::uint32_t>(block.frames.size())});
  block.frames.push_back(entry);
  // Only frames count towards a full block; source events can add entries beyond kBlockFrames.
  if (block.frames.size() >= kBlockFrames) HandOn();
  // The caller learns at once whether the frame counts as stored, before any worker has seen it.
  return stored;
}

void RecordPipeline::OnSourceDone(const SourceEnd& end) {
  Block& block = *m_filling;
  block.events.push_back(
      {Block::EventKind::kSourceDone, static_cast<std::uint32_t>(block.ends.size())});
  block.ends.push_back(end);
}

void RecordPipeline::HandOn() {
  // An empty block is never sequenced, so the writer never waits for one.
  if (m_filling->events.empty()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_stopping) {
    // The sequence is taken under the lock, so it matches the order in which blocks enter m_work.
    m_filling->sequence = m_handedOn++;
    m_work.push_back(m_filling);
    m_filling = nullptr;
    m_workReady.notify_one();
    // The reader blocks here while every block is in use, which keeps memory fixed.
    m_freeReady.wait(lock, [this] { return !m_free.empty() || m_stopping; });
    if (!m_free.empty()) {
      m_filling = m_free.back();
      m_free.pop_back();
      return;
    }
  }
  // The run has failed: what is read from now on goes nowhere.
  if (m_filling == nullptr) {
    if (!m_spare) m_spare = std::make_unique<Block>();
    m_filling = m_spare.get();
  }
  m_filling->Clear();
}

void RecordPipeline::Finish() {
  // m_filling is null only if Start was never called. The last, partly filled block goes on;
  // HandOn returns at once if it holds no events.
  if (m_filling != nullptr) HandOn();
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Once reading has ended, the workers return when m_work is empty and the writer returns when
    // every handed-on block is written, so the joins below finish.
    m_readingEnded = true;
  }
  m_workReady.notify_all();
  m_doneReady.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
  // A failure in any thread comes out here, after every thread has stopped.
  if (m_error) std::rethrow_exception(m_error);
}

void RecordPipeline::Fail(std::exception_ptr error) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first error is kept; later ones are dropped.
    if (!m_error) m_error = std::move(error);
    m_stopping = true;
  }
  m_freeReady.notify_all();
  m_workReady.notify_all();
  m_doneReady.notify_all();
}

void RecordPipeline::WorkerLoop() {
  try {
    // Each worker makes its own formatters, one per stream in stream order, so no formatter is
    // shared between threads.
    std::vector<std::unique_ptr<exporting::RecordFormatter>> formatters;
    for (const exporting::RecordStream* stream : m_streams) {
      formatters.push_back(stream->MakeFormatter());
    }
    FrameBuffer scratch;
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_workReady.wait(lock, [this] { return m_stopping || m_readingEnded || !m_work.empty(); });
        // Stopping wins over queued work. Otherwise the loop ends only when reading has ended and
        // the queue is empty.
        if (m_stopping || m_work.empty()) return;
        block = m_work.front();
        m_work.pop_front();
      }
      // Formatting runs without the lock; no other thread touches this block until it is in
      // m_done.
      Format(*block, formatters, scratch);
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done.push_back(block);
      }
      m_doneReady.notify_one();
    }
  } catch (...) {
    Fail(std::current_exception());
  }
}

void RecordPipeline::Format(Block& block,
                            std::vector<std::unique_ptr<exporting::RecordFormatter>>& formatters,
                            FrameBuffer& scratch) {
  const std::size_t count = block.frames.size();
  // values and lamps are indexed by frame, not by event, and every frame is decoded whether stored
  // or not.
  block.values.resize(count);
  block.lamps.resize(count);
  for (TextRun& text : block.texts) {
    // Setting used to 0 reuses the chunk's storage for this block's texts.
    text.chunk.used = 0;
    text.ends.clear();
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.bytes.data());
  for (std::size_t i = 0; i < count; ++i) {
    const Block::Frame& frame = block.frames[i];
    DecodeReceived(bytes + frame.received, frame.receivedSize, scratch, block.values[i]);
    block.lamps[i] = LampBitsOf(block.values[i]);
    // Frames past the limit, and all frames when there are no streams, get no text, but they still
    // get an end entry below.
    if (frame.stored && !formatters.empty()) {
      const exporting::RecordOrigin origin{block.View(frame.label, frame.labelSize),
                                           frame.utcMillis, exporting::SourceKindName(frame.kind),
                                           block.View(frame.station, frame.stationSize)};
      for (std::size_t s = 0; s < formatters.size(); ++s) {
        TextRun& text = block.texts[s];
        // Room is asked for the formatter's maximum first, and start is taken after any growth.
        // used advances only by what Format actually wrote.
        char* start = text.Room(formatters[s]->MaxBytes(origin));
        char* end = formatters[s]->Format(start, origin, block.values[i]);
        text.chunk.used += static_cast<std::size_t>(end - start);
      }
    }
    // One end per frame per stream, so Of finds an entry for every frame index that Deliver may
    // ask about.
    for (TextRun& text : block.texts) text.ends.push_back(text.chunk.used);
  }
}

void RecordPipeline::WriterLoop() {
  try {
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The next block in read order is the one whose sequence equals the number of blocks
        // written so far. m_done never holds more than the block count, so the linear search stays
        // short.
        const auto next = [this] {
          return std::find_if(m_done.begin(), m_done.end(),
                              [this](const Block* b) { return b->sequence == m_written; });
        };
        m_doneReady.wait(lock, [&] {
          return m_stopping || next() != m_done.end() ||
                 (m_readingEnded && m_written == m_handedOn);
        });
        const auto found = next();
        if (m_stopping || found == m_done.end()) return;
        block = *found;
        m_done.erase(found);
      }
      // Delivery runs without the lock, so the workers and the reader carry on meanwhile.
      Deliver(*block);
      // Cleared before it is freed, so the reader gets an empty block.
      block->Clear();
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_written;
        m_free.push_back(block);
      }
      m_freeReady.notify_one();
    }
  } catch (...) {
    Fail(std::current_exception());
  }
}

void RecordPipeline::Deliver(Block& block) {
  // During OnRecord, the StreamTaker sinks read the current block and frame through these.
  m_current = &block;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.bytes.data());
  // One Record is reused for every frame. Each field, checks included, is set anew before Annotate
  // and the sink see it.
  Record record;
  for (const Block::Event& event : block.events) {
    switch (event.kind) {
      case Block::EventKind::kSourceStart:
        // The writer keeps the source name across blocks, because a source's frames may arrive in
        // a later block than its start.
        m_sourceName = block.starts[event.index].name;
        m_sink->OnSourceStart(block.starts[event.index]);
        break;
      case Block::EventKind::kSourceDone:
        m_sink->OnSourceDone(block.ends[event.index]);
        break;
      case Block::EventKind::kFrame: {
        const Block::Frame& frame = block.frames[event.index];
        record.utcMillis = frame.utcMillis;
        record.sourceKind = frame.kind;
        record.sourceName = m_sourceName;
        record.station = block.View(frame.station, frame.stationSize);
        record.label = block.View(frame.label, frame.labelSize);
        // A frame event's index serves for frames, values and lamps alike.
        record.values = block.values[event.index];
        record.lamps = block.lamps[event.index];
        record.frame = bytes + frame.received;
        record.frameSize = frame.receivedSize;
        record.checks = nullptr;
        if (m_step != nullptr) m_step->Annotate(record);
        // Set before OnRecord, so a StreamTaker reached through the sink picks up this frame's
        // text.
        m_currentFrame = event.index;
        // The return value of OnRecord is not used.
        m_sink->OnRecord(record);
        break;
      }
    }
  }
  m_current = nullptr;
  for (std::size_t s = 0; s < m_streams.size(); ++s) {
    // Streams that take runs get the whole chunk after all of the block's records, and blocks
    // arrive in read order.
    if (m_streams[s]->TakesRuns()) m_streams[s]->TakeFormattedRun(block.texts[s].chunk);
  }
}

}  // namespace kestul::cli
