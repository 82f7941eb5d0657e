// The record streams: CSV, JSON Lines and line protocol.
#include "export/record_streams.h"

#include <cstring>
#include <memory>

#include "decode/frame_decoder.h"

namespace kestul::exporting {

RecordStream::~RecordStream() = default;

Status RecordStream::Open(const std::string& path, std::FILE* standardOutput) {
  // Without a kind, `flushEachRecord` chooses a whole file written in turn over one written by a
  // background thread, and no heading is given.
  return Open(path, m_flushEachRecord ? SinkKind::kWholeFile : SinkKind::kWholeFileInBackground, {},
              standardOutput);
}

Status RecordStream::Open(const std::string& path, SinkKind kind, std::string_view first,
                          std::FILE* standardOutput) {
  // Each Open starts a fresh buffer of kChunkCapacity (1 MiB plus 64 KiB), so any text left from
  // an earlier Open is dropped.
  m_chunk.data = std::make_unique<char[]>(kChunkCapacity);
  m_chunk.capacity = kChunkCapacity;
  m_chunk.used = 0;
  const Status status = m_output.Open(path, kind, standardOutput);
  m_open = status.IsOk();
  if (m_open && !first.empty()) {
    if (IsLive(kind)) {
      m_output.SetPrefix(std::string(first));
    } else {
      // A heading longer than the buffer's capacity gets a buffer of its own from MakeRoom, so the
      // memcpy below always has room.
      MakeRoom(first.size());
      std::memcpy(m_chunk.data.get() + m_chunk.used, first.data(), first.size());
      m_chunk.used += first.size();
    }
  }
  return status;
}

void RecordStream::MakeRoom(std::size_t bytes) {
  // For example, with used at 1,040,000 and 20,000 bytes asked for, the total of 1,060,000 is
  // below the capacity of 1,114,112, so nothing is handed over.
  if (m_chunk.used + bytes <= m_chunk.capacity) return;
  static_cast<void>(HandOver());   // a failed write stays with the output; Finish tells it
  // The buffer is replaced only when `bytes` alone exceeds the capacity; it is then exactly
  // `bytes` long.
  if (bytes > m_chunk.capacity) {  // a label far beyond any frame's: a buffer of its own
    m_chunk.data = std::make_unique<char[]>(bytes);
    m_chunk.capacity = bytes;
  }
}

bool RecordStream::OnRecord(const Record& record) {
  // The record is still accepted, so the load goes on and the failure is reported once, at Finish.
  if (!m_open) return true;  // Open failed and said why; Finish says it again
  const RecordOrigin origin = OriginOf(record);
  // WriteRecord writes without a bound, so room for the worst case is made first. The buffer's new
  // fill is then taken from the end it returns.
  MakeRoom(MaxRecordBytes(origin));
  char* start = m_chunk.data.get();
  char* end = WriteRecord(start + m_chunk.used, origin, record.values);
  m_chunk.used = static_cast<std::size_t>(end - start);
  RecordWritten();
  return true;
}

void RecordStream::TakeFormatted(const Record& record, std::string_view text) {
  if (!m_open) return;
  const RecordOrigin origin = OriginOf(record);
  // The extra bytes cover whatever PlaceFormatted adds beyond the text, such as line protocol's
  // time.
  MakeRoom(text.size() + kFormattedExtra);
  char* start = m_chunk.data.get();
  char* end = PlaceFormatted(start + m_chunk.used, origin, text);
  m_chunk.used = static_cast<std::size_t>(end - start);
  RecordWritten();
}

void RecordStream::TakeFormattedRun(ByteChunk& run) {
  // The run is emptied even when nothing is handed over, so the caller can refill it as if it had
  // been taken.
  if (!m_open || run.used == 0) {
    run.used = 0;
    return;
  }
  // A failed write stays with the output and shows in Finish.
  static_cast<void>(HandOver());
  // The stream's buffer goes out first, so the run's texts follow the records taken before them,
  // in order.
  static_cast<void>(m_output.Hand(run, run.capacity));
}

char* RecordStream::PlaceFormatted(char* out, const RecordOrigin& /*origin*/,
                                   std::string_view text) {
  // Every formatted text counts as one record written, even an empty one; line protocol overrides
  // this to count records left out.
  ++m_counts.written;
  if (text.empty()) return out;
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

void RecordStream::RecordWritten() {
  // The buffer goes out once it holds kChunk (1,048,576) bytes or more. The 64 KiB beyond kChunk
  // in its capacity holds the record that crosses that mark.
  if (m_flushEachRecord || m_chunk.used >= kChunk) static_cast<void>(HandOver());  // as above
}

Status RecordStream::HandOver() { return m_output.Hand(m_chunk, kChunkCapacity); }

Status RecordStream::Flush() {
  if (!m_open) return Status::Failure("not open");
  const Status status = HandOver();
  // Drain waits for the chunks still being written only when the hand-over succeeded; otherwise
  // the hand-over's failure is returned.
  return status ? m_output.Drain() : status;
}

Status RecordStream::Finish() {
  // A stream that was never opened, or was abandoned, fails here naming its path.
  if (!m_open) return Status::Failure(m_output.Path() + ": not open");
  Status status = HandOver();
  if (status) status = m_output.Finish();
  if (!status) {
    // Any failure of the hand-over or the commit abandons the output, so a file written whole
    // leaves its target as it was.
    m_output.Abandon();
    return Status::Failure(m_output.Path() + ": " + m_output.SystemReason());
  }
  return status;
}

void RecordStream::Abandon() {
  m_output.Abandon();
  // Buffered text is dropped, and with m_open false every later OnRecord, TakeFormatted and Flush
  // does nothing or fails.
  m_chunk.used = 0;
  m_open = false;
}

std::size_t CsvStream::MaxRecordBytes(const RecordOrigin& origin) const {
  return CsvRecordMaxBytes(origin.label.size());
}

char* CsvStream::WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) {
  // CSV writes a line for every record; it leaves nothing out.
  ++m_counts.written;
  return m_lines.Write(out, origin.label, values);
}

namespace {

class CsvFormatter : public RecordFormatter {
 public:
  // Each formatter holds its own CsvRecordWriter with the stream's separator, so formatting
  // threads share no writer with the stream or with each other.
  explicit CsvFormatter(char decimalSeparator) : m_lines(decimalSeparator) {}
  std::size_t MaxBytes(const RecordOrigin& origin) const override {
    return CsvRecordMaxBytes(origin.label.size());
  }
  char* Format(char* out, const RecordOrigin& origin, const ChannelValues& values) override {
    return m_lines.Write(out, origin.label, values);
  }

 private:
  CsvRecordWriter m_lines;
};

class JsonLinesFormatter : public RecordFormatter {
 public:
  std::size_t MaxBytes(const RecordOrigin& origin) const override {
    return JsonLineMaxBytes(origin);
  }
  char* Format(char* out, const RecordOrigin& origin, const ChannelValues& values) override {
    return m_writer.Write(out, origin, values);
  }

 private:
  JsonLineWriter m_writer;
};

// A point's series and fields; nothing for a record that is left out.
class LineProtocolFormatter : public RecordFormatter {
 public:
  std::size_t MaxBytes(const RecordOrigin& origin) const override {
    return m_writer.MaxBytes(origin);
  }
  char* Format(char* out, const RecordOrigin& origin, const ChannelValues& values) override {
    // WriteBody moves `end` forward. Returning `out` for a point left out gives an empty text,
    // which the stream's PlaceFormatted counts by the time checks first, then as a record without
    // values.
    char* end = out;
    return m_writer.WriteBody(end, origin, values) == PointOutcome::kWritten ? end : out;
  }

 private:
  LineProtocolWriter m_writer;
};

}  // namespace

std::unique_ptr<RecordFormatter> CsvStream::MakeFormatter() const {
  return std::make_unique<CsvFormatter>(m_separator);
}

std::unique_ptr<RecordFormatter> JsonLinesStream::MakeFormatter() const {
  return std::make_unique<JsonLinesFormatter>();
}

std::unique_ptr<RecordFormatter> LineProtocolStream::MakeFormatter() const {
  return std::make_unique<LineProtocolFormatter>();
}

std::size_t JsonLinesStream::MaxRecordBytes(const RecordOrigin& origin) const {
  return JsonLineMaxBytes(origin);
}

char* JsonLinesStream::WriteRecord(char* out, const RecordOrigin& origin,
                                   const ChannelValues& values) {
  ++m_counts.written;
  return m_writer.Write(out, origin, values);
}

char* WriteCountedPoint(char* out, LineProtocolWriter& writer, SharedPointCounter& shared,
                        StreamCounts& counts, const RecordOrigin& origin,
                        const ChannelValues& values) {
  char* end = out;
  switch (writer.Write(end, origin, values)) {
    case PointOutcome::kWritten:
      ++counts.written;
      // Only points actually written are compared. A match on series and nanosecond time with an
      // earlier point is counted, but the point is still written.
      if (shared.Seen(writer.LastSeries(), writer.LastNanos())) ++counts.sharedSeriesTime;
      break;
    case PointOutcome::kNoUtcTime:
      ++counts.withoutUtcTime;
      break;
    case PointOutcome::kTimeOutOfRange:
      ++counts.timeOutOfRange;
      break;
    case PointOutcome::kNoFiniteValue:
      ++counts.withoutValues;
      break;
  }
  return end;
}

void AppendCountedPoint(std::string& out, LineProtocolWriter& writer, SharedPointCounter& shared,
                        StreamCounts& counts, const RecordOrigin& origin,
                        const ChannelValues& values) {
  const std::size_t used = out.size();
  // The string grows by the worst case, then shrinks to the end actually written, so a record left
  // out adds nothing.
  out.resize(used + writer.MaxBytes(origin));
  char* end = WriteCountedPoint(out.data() + used, writer, shared, counts, origin, values);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::size_t LineProtocolStream::MaxRecordBytes(const RecordOrigin& origin) const {
  return m_writer.MaxBytes(origin);
}

char* LineProtocolStream::WriteRecord(char* out, const RecordOrigin& origin,
                                      const ChannelValues& values) {
  return WriteCountedPoint(out, m_writer, m_shared, m_counts, origin, values);
}

char* LineProtocolStream::PlaceFormatted(char* out, const RecordOrigin& origin,
                                         std::string_view text) {
  // The formatter's outcome again: the time's checks come first, as in WriteBody.
  if (origin.utcMillis == kNoUtcTime) {
    ++m_counts.withoutUtcTime;
    return out;
  }
  // These are the same checks, in the same order, that WriteCountedPoint's writer makes, so the
  // counts match those of the OnRecord path.
  if (origin.utcMillis < kMinPointMillis || origin.utcMillis > kMaxPointMillis) {
    ++m_counts.timeOutOfRange;
    return out;
  }
  // Once the time has passed its checks, an empty text can only mean that the formatter found no
  // finite value.
  if (text.empty()) {
    ++m_counts.withoutValues;
    return out;
  }
  std::memcpy(out, text.data(), text.size());
  // The point's time is appended after the body; the kFormattedExtra bytes reserved by
  // TakeFormatted give it room.
  char* end = m_writer.WriteTime(out + text.size(), origin);
  ++m_counts.written;
  if (m_shared.Seen(m_writer.LastSeries(), m_writer.LastNanos())) ++m_counts.sharedSeriesTime;
  return end;
}

std::vector<std::string> LineProtocolNotices(const StreamCounts& counts) {
  std::vector<std::string> notices;
  auto records = [](std::int64_t n) {
    // For example, 1 gives "1 record" and 12 gives "12 records".
    return std::to_string(n) + (n == 1 ? " record" : " records");
  };
  if (counts.withoutUtcTime > 0) {
    notices.push_back(records(counts.withoutUtcTime) + " without a UTC time left out");
  }
  if (counts.timeOutOfRange > 0) {
    notices.push_back(records(counts.timeOutOfRange) +
                      " with a time line protocol cannot carry (before 1677-09-22 or after "
                      "2262-04-11 UTC) left out");
  }
  if (counts.withoutValues > 0) {
    notices.push_back(records(counts.withoutValues) + " without a finite value left out");
  }
  if (counts.sharedSeriesTime > 0) {
    // These points were written rather than left out, so they are named as points, and the
    // sentence reports the database's handling.
    notices.push_back(std::to_string(counts.sharedSeriesTime) +
                      (counts.sharedSeriesTime == 1 ? " point shares its" : " points share their") +
                      " series and time with an earlier one (the database keeps one of them)");
  }
  return notices;
}

std::vector<std::string> LineProtocolStream::Notices() const {
  // Only this stream's own counts are reported; a publisher passes its own counts to
  // LineProtocolNotices.
  return LineProtocolNotices(m_counts);
}

}  // namespace kestul::exporting
