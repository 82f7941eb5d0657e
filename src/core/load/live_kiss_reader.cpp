// The live KISS reader: labels from the TNC or the arrival time, and the capture.
#include "load/live_kiss_reader.h"

#include <utility>

#include "frame/reception.h"

namespace kestul {

LiveKissReader::LiveKissReader(const LoadTarget& target, CaptureWriter capture,
                               std::string sourceName)
    : m_target(target),
      m_stage(m_target),
      m_capture(std::move(capture)),
      m_sourceName(std::move(sourceName)),
      m_splitter(*this) {}

void LiveKissReader::Receive(const std::uint8_t* bytes, std::size_t size,
                             std::uint64_t arrivalMillis) {
  // The first bytes after construction, or after EndStream, open a new live source.
  if (!m_streaming) {
    m_streaming = true;
    m_stage.Start(SourceInfo{SourceKind::kLive, m_sourceName});
  }
  // The splitter calls OnFrame inside Feed, so the arrival time must be set first.
  m_arrivalMillis = arrivalMillis;
  m_splitter.Feed(bytes, size);
}

void LiveKissReader::EndStream() {
  m_splitter.Finish();
  // Cleared so that a TNC timestamp from the ended stream is not taken to label the next stream's
  // first frame.
  m_afterTimestamp = false;
  if (m_streaming) {
    m_streaming = false;
    SourceEnd end;
    end.complete = true;
    m_stage.Done(end);
  }
}

LoadCounts LiveKissReader::Counts() const {
  LoadCounts counts = m_counts;
  counts.frames = m_splitter.Frames();
  counts.framesTooLong = m_splitter.FramesTooLong();
  return counts;
}

void LiveKissReader::OnFrame(const std::uint8_t* frame, std::size_t length) {
  // Read before Take overwrites it; it tells whether the previous frame was a TNC timestamp.
  const bool afterTimestamp = m_afterTimestamp;
  if (m_capture) {
    m_captureBytes.clear();
    // A frame with no TNC timestamp before it gets one made from its arrival time, so every frame
    // in the capture carries a time.
    if (!afterTimestamp) AppendKissTimestamp(m_captureBytes, m_arrivalMillis);
    AppendKissFrame(m_captureBytes, frame, length);
    WriteCapture();
  }
  const KissFrameKind kind = m_step.Take(m_target.frame, frame, length);
  m_afterTimestamp = kind == KissFrameKind::kTimestamp;
  if (kind != KissFrameKind::kTelemetry) return;
  // Telemetry without a TNC timestamp is labelled with its arrival time, and that time also
  // becomes the step's UTC.
  if (!afterTimestamp) {
    m_target.frame.SetTimestampLabel(UtcLabelFromMillis(m_arrivalMillis));
    m_step.SetUtcMillis(static_cast<std::int64_t>(m_arrivalMillis));
  }
  m_stage.Store(Reception{m_step.UtcMillis(), {}}, m_counts);
}

}  // namespace kestul

namespace kestul {

void LiveKissReader::OnLongPartBytes(const std::uint8_t* bytes, std::size_t count) {
  if (!m_capture) return;
  m_captureBytes.clear();
  // The first piece of a long part opens with an arrival timestamp (unless the TNC sent one) and a
  // FEND.
  if (!m_inLongPart) {
    m_inLongPart = true;
    if (!m_afterTimestamp) AppendKissTimestamp(m_captureBytes, m_arrivalMillis);
    m_captureBytes += static_cast<char>(kFend);
  }
  AppendKissBytes(m_captureBytes, bytes, count);
  WriteCapture();
}

void LiveKissReader::OnLongPartEnd(bool /*complete*/) {
  if (!m_capture || !m_inLongPart) return;
  m_inLongPart = false;
  // A closing FEND ends the long part in the capture.
  m_captureBytes.assign(1, static_cast<char>(kFend));
  WriteCapture();
}

void LiveKissReader::WriteCapture() {
  // Once set, the failure flag stays set, and later pieces are still handed to the writer.
  if (!m_capture(m_captureBytes)) m_captureFailed = true;
}

}  // namespace kestul
