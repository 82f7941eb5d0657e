// The KISS capture reader: the splitter cuts the file into frames, each goes to the frame
// buffer; timestamp frames set the label, telemetry frames go to the reader's sink.
#include "intake/kiss_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "intake/input_file.h"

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

// Each frame of the file: into the buffer, then the timestamp or the telemetry step, and the
// progress points.
class FrameStep : public FrameSink {
 public:
  FrameStep(FrameBuffer& buffer, ReaderSink& sink) : m_buffer(buffer), m_sink(sink) {}
  void OnFrame(const std::uint8_t* frame, std::size_t length) override {
    m_buffer.LoadFrame(frame, length);
    if (m_buffer.ByteAt(1) == kTimestampCommand) {
      TakeKissTimestamp(m_buffer, frame, length);
    } else if (m_buffer.IsTelemetryFrame()) {
      m_sink.OnTelemetryFrame(m_buffer);
    }
    if (++m_handed % kKissProgressFrames == 0) ProgressPoint();
  }
  // After each piece of a file: a progress point when many bytes held few frames.
  void AfterPiece(std::size_t bytes) {
    m_bytesSinceProgress += bytes;
    if (!m_stopped && m_bytesSinceProgress >= kKissProgressBytes) ProgressPoint();
  }
  bool Stopped() const override { return m_stopped; }

 private:
  void ProgressPoint() {
    m_stopped = m_sink.OnProgress(m_handed);
    m_bytesSinceProgress = 0;
  }

  FrameBuffer& m_buffer;
  ReaderSink& m_sink;
  std::int64_t m_handed = 0;
  std::size_t m_bytesSinceProgress = 0;
  bool m_stopped = false;
};

void Finish(const KissSplitter& splitter, const FrameStep& step, ReadOutcome& outcome) {
  outcome.frames = splitter.Frames();
  outcome.framesTooLong = splitter.FramesTooLong();
  outcome.stopped = step.Stopped();
}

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
  // Fits easily: 2^64 ms are about 1.8e16 seconds.
  return UtcLabelFromSeconds(static_cast<std::int64_t>(millis / 1000));
}

std::string UtcLabelFromSeconds(std::int64_t seconds) {
  // Whole days rounded down, so that a time before 1970 falls on its own day.
  std::int64_t days = seconds / 86400;
  if (seconds % 86400 < 0) --days;
  const auto secondOfDay = static_cast<unsigned>(seconds - days * 86400);
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02u %02u:%02u:%02u", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

ReadOutcome FeedKissBytes(std::string_view contents, FrameBuffer& frame, ReaderSink& sink) {
  ReadOutcome outcome;
  FrameStep step(frame, sink);
  KissSplitter splitter(step);
  splitter.Feed(contents);
  splitter.Finish();  // the text after the last FEND is never read
  Finish(splitter, step, outcome);
  return outcome;
}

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
  while (!step.Stopped()) {
    const ssize_t got = ::read(file.Fd(), piece.get(), size);
    if (got < 0) {
      if (errno == EINTR) continue;
      outcome.status = Status::Failure(ReadErrorText(errno));
      break;
    }
    if (got == 0) break;
    splitter.Feed(std::string_view(piece.get(), static_cast<std::size_t>(got)));
    step.AfterPiece(static_cast<std::size_t>(got));
  }
  splitter.Finish();
  Finish(splitter, step, outcome);
  return outcome;
}

}  // namespace kestul
