// The KISS capture reader: the splitter cuts the file into frames, each goes to the frame
// buffer; timestamp frames set the label, telemetry frames are decoded.
#include "intake/kiss_reader.h"

#include <cinttypes>
#include <cstdio>

#include "intake/file_contents.h"

namespace kestul {
namespace {

// A binary timestamp frame: the command byte, then 8 bytes of big-endian milliseconds.
constexpr std::size_t kBinaryTimestampLength = 9;

// A timestamp frame of exactly 8 bytes after the command byte, the first of them 0x00, holds
// milliseconds since 1970 in binary; any other timestamp frame holds text.
bool IsBinaryTimestamp(const std::uint8_t* frame, std::size_t length) {
  return length == kBinaryTimestampLength && frame[0] == kTimestampCommand && frame[1] == 0x00;
}

std::uint64_t BigEndianMillis(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Frames between two progress steps of a KISS load.
constexpr std::int64_t kKissProgressStep = 4096;
// Bytes fed to the splitter at a time, so that a stop is seen soon after it is asked for.
constexpr std::size_t kKissPiece = 64 * 1024;

// Each frame of the file: into the buffer, then the timestamp or the telemetry step. Every
// 4096th frame is a progress step, after which the observer may stop the load; frames after
// the stop are let go.
class ReadingSink : public FrameSink {
 public:
  ReadingSink(DecoderState& state, LoadCounts& counts, LoadObserver& observer)
      : m_state(state), m_counts(counts), m_observer(observer) {}
  void OnFrame(const std::uint8_t* frame, std::size_t length) override {
    if (m_stopped) return;
    ++m_frames;
    if (m_frames % kKissProgressStep == 0) {
      m_observer.OnProgress(m_frames);
      m_stopped = m_observer.StopRequested();
      if (m_stopped) return;
    }
    m_state.frame.LoadFrame(frame, length);
    if (m_state.frame.ByteAt(1) == kTimestampCommand) {
      TakeKissTimestamp(m_state.frame, frame, length);
    } else if (m_state.frame.IsTelemetryFrame()) {
      StoreTelemetryFrame(m_state, m_counts);
    }
  }
  bool Stopped() const { return m_stopped; }
  // Frames handed on, the one at which the load stopped not counted.
  std::int64_t Frames() const { return m_stopped ? m_frames - 1 : m_frames; }

 private:
  DecoderState& m_state;
  LoadCounts& m_counts;
  LoadObserver& m_observer;
  std::int64_t m_frames = 0;
  bool m_stopped = false;
};

// Days since 1970-01-01 to a proleptic Gregorian date, in whole 400-year eras so that every
// count of days is exact.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;  // from 1970-01-01 to 0000-03-01, the start of an era
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);  // 0..146096
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0..11
  day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

void TakeKissTimestamp(FrameBuffer& buffer, const std::uint8_t* frame, std::size_t length) {
  if (IsBinaryTimestamp(frame, length)) {
    buffer.SetTimestampLabel(UtcLabelFromMillis(BigEndianMillis(frame + 1)));
  } else {
    buffer.TakeTimestampLabel();
  }
}

std::string UtcLabelFromMillis(std::uint64_t millis) {
  const std::uint64_t seconds = millis / 1000;
  // Fits easily: 2^64 ms are about 2.1e14 days.
  const auto days = static_cast<std::int64_t>(seconds / 86400);
  const auto secondOfDay = static_cast<unsigned>(seconds % 86400);
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02u %02u:%02u:%02u", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

LoadCounts ReadKissBytes(std::string_view contents, DecoderState& state, LoadObserver& observer) {
  LoadCounts counts;
  observer.OnFileStart();
  ReadingSink sink(state, counts, observer);
  KissSplitter splitter(sink);
  for (std::size_t at = 0; at < contents.size() && !sink.Stopped(); at += kKissPiece) {
    splitter.Feed(contents.substr(at, kKissPiece));
  }
  splitter.Finish();  // the text after the last FEND is never read
  counts.framesTooLong = splitter.FramesTooLong();
  if (sink.Stopped()) {
    counts.frames = sink.Frames() + counts.framesTooLong;
    counts.stopped = true;
  } else {
    counts.frames = splitter.Frames();
    ++counts.files;
  }
  observer.OnFileDone();
  return counts;
}

LoadCounts ReadKissFile(const std::string& path, DecoderState& state, LoadObserver& observer) {
  std::string contents;
  std::string reason;
  if (!ReadFileContents(path, contents, reason)) {
    observer.OnFileStart();
    LoadCounts counts;
    ++counts.unreadableFiles;
    counts.problems.push_back(path + ": " + reason);
    observer.OnFileDone();
    return counts;
  }
  return ReadKissBytes(contents, state, observer);
}

}  // namespace kestul
