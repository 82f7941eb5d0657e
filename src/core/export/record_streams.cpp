// The JSON Lines and line protocol streams.
#include "export/record_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "decode/frame_decoder.h"

namespace kestul::exporting {

Status StreamOutput::Open(const std::string& path) {
  m_path = path;
  if (path == "-") {
    m_stdout = true;
    return m_status = Status::Ok();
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

Status StreamOutput::Finish() {
  if (!m_status) return m_status;
  if (m_file) m_status = m_file->Commit();
  return m_status;
}

void StreamOutput::Abandon() {
  if (m_file) m_file->Abandon();
}

RecordStream::~RecordStream() = default;

Status RecordStream::Open(const std::string& path) {
  m_buffer.reserve(kChunk + 8192);
  const Status status = m_output.Open(path);
  m_open = status.IsOk();
  return status;
}

void RecordStream::OnSourceStart(const SourceInfo& source) {
  m_source = std::string(SourceKindName(source.kind));
}

bool RecordStream::OnTelemetryFrame(const FrameBuffer& frame, const Reception& reception) {
  DecodeValues(frame, m_values);
  RecordOrigin origin;
  origin.label = frame.TimestampLabel();
  origin.utcMillis = reception.utcMillis;
  origin.source = m_source;
  origin.station = reception.station;
  AppendRecord(m_buffer, origin, m_values);
  if (m_flushEachRecord || m_buffer.size() >= kChunk) Flush();
  return true;
}

Status RecordStream::Flush() {
  if (!m_open) return Status::Failure("not open");
  Status status = m_output.Write(m_buffer);
  m_buffer.clear();
  return status;
}

Status RecordStream::Finish() {
  Status status = Flush();
  if (status) status = m_output.Finish();
  if (!status) {
    m_output.Abandon();
    return Status::Failure(m_output.Path() + ": " + status.Reason());
  }
  return status;
}

void JsonLinesStream::AppendRecord(std::string& out, const RecordOrigin& origin,
                                   const ChannelValues& values) {
  m_writer.Append(out, origin, values);
  ++m_counts.written;
}

void AppendCountedPoint(std::string& out, LineProtocolWriter& writer, SharedPointCounter& shared,
                        StreamCounts& counts, const RecordOrigin& origin,
                        const ChannelValues& values) {
  const std::size_t start = out.size();
  switch (writer.Append(out, origin, values)) {
    case PointOutcome::kWritten: {
      ++counts.written;
      // The series is the text before the first unescaped space: measurement and tags.
      const std::string_view point(out.data() + start, out.size() - start);
      std::size_t end = 0;
      while (end < point.size() && !(point[end] == ' ' && (end == 0 || point[end - 1] != '\\'))) {
        ++end;
      }
      if (shared.Seen(point.substr(0, end), origin.utcMillis)) ++counts.sharedSeriesTime;
      break;
    }
    case PointOutcome::kNoUtcTime:
    case PointOutcome::kTimeOutOfRange:
      ++counts.withoutUtcTime;
      break;
    case PointOutcome::kNoFiniteValue:
      ++counts.withoutValues;
      break;
  }
}

void LineProtocolStream::AppendRecord(std::string& out, const RecordOrigin& origin,
                                      const ChannelValues& values) {
  AppendCountedPoint(out, m_writer, m_shared, m_counts, origin, values);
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
