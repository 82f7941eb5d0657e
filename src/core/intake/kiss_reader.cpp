// The KISS capture reader: the file read in pieces into the codec's splitter, each frame through
// the codec's frame step; telemetry frames go to the reader's sink.
#include "intake/kiss_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string_view>

#include "frame/reception.h"
#include "intake/content_hash.h"
#include "intake/input_file.h"

namespace kestul {
namespace {

// Each frame of the file: the codec's frame step, the telemetry frames to the sink, and the
// progress points.
class FrameStep : public FrameSink {
 public:
  FrameStep(FrameBuffer& buffer, ReaderSink& sink)
      : m_buffer(buffer), m_sink(sink), m_step(UtcMillisFromLabel(buffer.TimestampLabel())) {}
  void OnFrame(const std::uint8_t* frame, std::size_t length) override {
    if (m_step.Take(m_buffer, frame, length) == KissFrameKind::kTelemetry) {
      m_sink.OnTelemetryFrame(m_buffer, Reception{m_step.UtcMillis(), {}});
    }
    if (++m_handed % kKissProgressFrames == 0) ProgressPoint();
  }
  // After each piece of a file: a progress point when many bytes held few frames.
  void AfterPiece(std::size_t bytes) {
    m_bytesSinceProgress += bytes;
    if (!m_stopped && m_bytesSinceProgress >= kKissProgressBytes) ProgressPoint();
  }
  bool StopRequested() const override { return m_stopped; }

 private:
  void ProgressPoint() {
    m_sink.OnProgress(m_handed);
    m_stopped = m_sink.StopRequested();
    m_bytesSinceProgress = 0;
  }

  FrameBuffer& m_buffer;
  ReaderSink& m_sink;
  KissFrameStep m_step;
  std::int64_t m_handed = 0;
  std::size_t m_bytesSinceProgress = 0;
  bool m_stopped = false;
};

}  // namespace

ReadOutcome FeedKissFile(const std::string& path, FrameBuffer& frame, ReaderSink& sink,
                         std::size_t pieceSize) {
  ReadOutcome outcome;
  errno = 0;
  const InputFile file(path);
  if (file.Fd() < 0) {
    outcome.status = Status::Failure(ReadErrorText(errno));
    return outcome;
  }
  const std::size_t size = std::max<std::size_t>(pieceSize, 1);
  std::unique_ptr<char[]> piece(new (std::nothrow) char[size]);
  if (!piece) {
    outcome.status = Status::Failure("not enough memory to read the file");
    return outcome;
  }
  FrameStep step(frame, sink);
  KissSplitter splitter(step);
  ContentHash content;
  while (!step.StopRequested()) {
    const ssize_t got = ::read(file.Fd(), piece.get(), size);
    if (got < 0) {
      if (errno == EINTR) continue;
      outcome.status = Status::Failure(ReadErrorText(errno));
      break;
    }
    if (got == 0) break;
    content.Add(piece.get(), static_cast<std::size_t>(got));
    splitter.Feed(std::string_view(piece.get(), static_cast<std::size_t>(got)));
    step.AfterPiece(static_cast<std::size_t>(got));
  }
  splitter.Finish();  // the bytes after the last FEND are never a frame
  outcome.frames = splitter.Frames();
  outcome.framesTooLong = splitter.FramesTooLong();
  outcome.stopped = step.StopRequested();
  if (outcome.status && !outcome.stopped) {
    outcome.contentKnown = true;
    outcome.contentHash = content.Value();
    outcome.contentSize = content.Length();
  }
  return outcome;
}

}  // namespace kestul
