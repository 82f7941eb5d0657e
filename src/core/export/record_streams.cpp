// The JSON Lines and line protocol streams.
#include "export/record_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "decode/frame_decoder.h"

namespace kestul::exporting {

Status StreamOutput::Open(const std::string& path, bool inBackground) {
  m_path = path;
  if (path == "-") {
    m_stdout = true;
    return m_status = Status::Ok();
  }
  if (inBackground) {
    m_background = std::make_unique<BackgroundFileWriter>();
    return m_status = m_background->Open(path);
  }
  m_file = std::make_unique<AtomicFileWriter>();
  return m_status = m_file->Open(path);
}

Status StreamOutput::Write(std::string_view bytes) {
  if (!m_status) return m_status;
  if (!m_stdout) return m_status = m_file->Write(bytes);
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return m_status = Status::Failure(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return m_status;
}

Status StreamOutput::Hand(ByteChunk& chunk, std::size_t capacity) {
  if (m_background) return m_status = m_background->Hand(chunk, capacity);
  const Status status = Write(std::string_view(chunk.data.get(), chunk.used));
  chunk.used = 0;
  return status;
}

Status StreamOutput::Drain() {
  if (m_background) return m_status = m_background->Drain();
  return m_status;
}

Status StreamOutput::Finish() {
  if (m_background) return m_status = m_background->Commit();
  if (!m_status) return m_status;
  if (m_file) m_status = m_file->Commit();
  return m_status;
}

void StreamOutput::Abandon() {
  if (m_background) m_background->Abandon();
  if (m_file) m_file->Abandon();
}

RecordStream::~RecordStream() = default;

Status RecordStream::Open(const std::string& path) {
  m_chunk.data = std::make_unique<char[]>(kChunkCapacity);
  m_chunk.capacity = kChunkCapacity;
  m_chunk.used = 0;
  const Status status = m_output.Open(path, !m_flushEachRecord);
  m_open = status.IsOk();
  return status;
}

bool RecordStream::OnRecord(const Record& record) {
  if (!m_open) return true;  // Open failed and said why; Finish says it again
  const RecordOrigin origin = OriginOf(record);
  const std::size_t room = MaxRecordBytes(origin);
  if (m_chunk.used + room > m_chunk.capacity) {
    HandOver();
    if (room > m_chunk.capacity) {  // a label far beyond any frame's: a buffer of its own
      m_chunk.data = std::make_unique<char[]>(room);
      m_chunk.capacity = room;
    }
  }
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
  Status status = m_open ? HandOver() : Status::Failure("not open");
  if (status) status = m_output.Finish();
  if (!status) {
    m_output.Abandon();
    return Status::Failure(m_output.Path() + ": " + status.Reason());
  }
  return status;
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
    case PointOutcome::kTimeOutOfRange:
      ++counts.withoutUtcTime;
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
