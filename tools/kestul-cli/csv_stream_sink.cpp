// The streaming CSV sink.
#include "csv_stream_sink.h"

#include <cstring>

#include "decode/frame_decoder.h"
#include "export/csv_export.h"
#include "limits_monitor.h"

namespace kestul::cli {

namespace {
// Room for one more record line of the longest timestamp after a full chunk.
constexpr std::size_t kLineRoom = exporting::CsvRecordMaxBytes(kTimestampLength);
}  // namespace

CsvStreamSink::CsvStreamSink(Writer writer, char decimalSeparator, std::int64_t limit,
                             std::int64_t reportRecord)
    : m_writer(std::move(writer)),
      m_lines(decimalSeparator),
      m_limit(limit),
      m_reportRecord(reportRecord),
      m_capacity(kChunk + kLineRoom) {
  if (m_writer) m_buffer = std::make_unique<char[]>(m_capacity);
}

void CsvStreamSink::Append(std::string_view text) {
  if (!m_writer) return;
  if (m_used + text.size() > m_capacity) Flush();
  if (text.size() > m_capacity) {
    if (!m_writeFailed && !m_writer(text)) m_writeFailed = true;
    return;
  }
  std::memcpy(m_buffer.get() + m_used, text.data(), text.size());
  m_used += text.size();
  if (m_used >= kChunk) Flush();
}

bool CsvStreamSink::OnRecord(const Record& record) {
  if (m_limit >= 0 && m_records >= m_limit) return false;
  ++m_records;
  if (m_records == m_reportRecord) m_reportValues = record.values;
  if (m_limitsMonitor != nullptr) m_limitsMonitor->Feed(record);
  if (m_writer) {
    const std::string_view label = record.label;  // at most 19 characters
    // After each flush at least kLineRoom bytes are free; the check guards a longer label.
    if (m_used + exporting::CsvRecordMaxBytes(label.size()) > m_capacity) Flush();
    char* end = m_lines.Write(m_buffer.get() + m_used, label, record.values);
    m_used = static_cast<std::size_t>(end - m_buffer.get());
    if (m_used >= kChunk) Flush();
  }
  return true;
}

bool CsvStreamSink::Flush() {
  if (m_writer && m_used > 0) {
    if (!m_writeFailed && !m_writer(std::string_view(m_buffer.get(), m_used))) {
      m_writeFailed = true;
    }
    m_used = 0;
  }
  return !m_writeFailed;
}

}  // namespace kestul::cli
