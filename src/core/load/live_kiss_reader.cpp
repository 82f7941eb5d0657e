// The live KISS reader: labels from the TNC or the arrival time, and the capture.
#include "load/live_kiss_reader.h"

#include "intake/kiss_reader.h"

namespace kestul {
namespace {

constexpr char kFend = '\xC0';
constexpr char kFesc = '\xDB';

}  // namespace

void AppendKissFrame(std::string& out, const std::uint8_t* frame, std::size_t length) {
  out += kFend;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<char>(frame[i]);
    if (byte == kFend) {
      out += "\xDB\xDC";
    } else if (byte == kFesc) {
      out += "\xDB\xDD";
    } else {
      out += byte;
    }
  }
  out += kFend;
}

void AppendKissTimestamp(std::string& out, std::uint64_t millis) {
  std::uint8_t frame[9] = {kTimestampCommand};
  for (int i = 0; i < 8; ++i) frame[1 + i] = static_cast<std::uint8_t>(millis >> (56 - 8 * i));
  AppendKissFrame(out, frame, sizeof frame);
}

LiveKissReader::LiveKissReader(LoadTarget& state, CaptureWriter capture)
    : m_state(state), m_capture(std::move(capture)), m_splitter(*this) {}

void LiveKissReader::Receive(const std::uint8_t* bytes, std::size_t size,
                             std::uint64_t arrivalMillis) {
  m_arrivalMillis = arrivalMillis;
  m_splitter.Feed(bytes, size);
}

void LiveKissReader::EndStream() {
  m_splitter.Finish();
  m_afterTimestamp = false;
}

LoadCounts LiveKissReader::Counts() const {
  LoadCounts counts = m_counts;
  counts.frames = m_splitter.Frames();
  counts.framesTooLong = m_splitter.FramesTooLong();
  return counts;
}

void LiveKissReader::OnFrame(const std::uint8_t* frame, std::size_t length) {
  const bool afterTimestamp = m_afterTimestamp;
  if (m_capture) {
    m_captureBytes.clear();
    if (!afterTimestamp) AppendKissTimestamp(m_captureBytes, m_arrivalMillis);
    AppendKissFrame(m_captureBytes, frame, length);
    if (!m_capture(m_captureBytes)) m_captureFailed = true;
  }
  m_state.frame.LoadFrame(frame, length);
  m_afterTimestamp = m_state.frame.ByteAt(1) == kTimestampCommand;
  if (m_afterTimestamp) {
    TakeKissTimestamp(m_state.frame, frame, length);
  } else if (m_state.frame.IsTelemetryFrame()) {
    if (!afterTimestamp) m_state.frame.SetTimestampLabel(UtcLabelFromMillis(m_arrivalMillis));
    StoreTelemetryFrame(m_state, m_counts);
  }
}

}  // namespace kestul
