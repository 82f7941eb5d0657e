// The record streams: CSV, JSON Lines and line protocol.
#include "export/record_streams.h"

#include <cstring>
#include <memory>

#include "decode/frame_decoder.h"

namespace kestul::exporting {

RecordStream::~RecordStream() = default;

Status RecordStream::Open(const std::string& path, std::FILE* standardOutput) {
  return Open(path, m_flushEachRecord ? SinkKind::kWholeFile : SinkKind::kWholeFileInBackground, {},
              standardOutput);
}

Status RecordStream::Open(const std::string& path, SinkKind kind, std::string_view first,
                          std::FILE* standardOutput) {
  m_chunk.data = std::make_unique<char[]>(kChunkCapacity);
  m_chunk.capacity = kChunkCapacity;
  m_chunk.used = 0;
  const Status status = m_output.Open(path, kind, standardOutput);
  m_open = status.IsOk();
  if (m_open && !first.empty()) {
    if (kind == SinkKind::kLiveFile || kind == SinkKind::kLiveFileFromStart) {
      m_output.SetPrefix(std::string(first));
    } else {
      MakeRoom(first.size());
      std::memcpy(m_chunk.data.get() + m_chunk.used, first.data(), first.size());
      m_chunk.used += first.size();
    }
  }
  return status;
}

void RecordStream::MakeRoom(std::size_t bytes) {
  if (m_chunk.used + bytes <= m_chunk.capacity) return;
  HandOver();
  if (bytes > m_chunk.capacity) {  // a label far beyond any frame's: a buffer of its own
    m_chunk.data = std::make_unique<char[]>(bytes);
    m_chunk.capacity = bytes;
  }
}

bool RecordStream::OnRecord(const Record& record) {
  if (!m_open) return true;  // Open failed and said why; Finish says it again
  const RecordOrigin origin = OriginOf(record);
  MakeRoom(MaxRecordBytes(origin));
  char* start = m_chunk.data.get();
  char* end = WriteRecord(start + m_chunk.used, origin, record.values);
  m_chunk.used = static_cast<std::size_t>(end - start);
  if (m_flushEachRecord || m_chunk.used >= kChunk) HandOver();
  return true;
}

Status RecordStream::HandOver() { return m_output.Hand(m_chunk, kChunkCapacity); }

Status RecordStream::Flush() {
  if (!m_open) return Status::Failure("not open");
  const Status status = HandOver();
  return status ? m_output.Drain() : status;
}

Status RecordStream::Finish() {
  if (!m_open) return Status::Failure(m_output.Path() + ": not open");
  Status status = HandOver();
  if (status) status = m_output.Finish();
  if (!status) {
    m_output.Abandon();
    return Status::Failure(m_output.Path() + ": " + m_output.SystemReason());
  }
  return status;
}

void RecordStream::Abandon() {
  m_output.Abandon();
  m_chunk.used = 0;
  m_open = false;
}

std::size_t CsvStream::MaxRecordBytes(const RecordOrigin& origin) const {
  return CsvRecordMaxBytes(origin.label.size());
}

char* CsvStream::WriteRecord(char* out, const RecordOrigin& origin, const ChannelValues& values) {
  ++m_counts.written;
  return m_lines.Write(out, origin.label, values);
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

std::vector<std::string> LineProtocolNotices(const StreamCounts& counts) {
  std::vector<std::string> notices;
  auto records = [](std::int64_t n) {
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
    notices.push_back(std::to_string(counts.sharedSeriesTime) +
                      (counts.sharedSeriesTime == 1 ? " point shares its" : " points share their") +
                      " series and time with an earlier one (the database keeps one of them)");
  }
  return notices;
}

std::vector<std::string> LineProtocolStream::Notices() const {
  return LineProtocolNotices(m_counts);
}

}  // namespace kestul::exporting
