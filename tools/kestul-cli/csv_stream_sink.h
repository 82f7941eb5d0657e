// The batch decoder's CSV as a record sink: appends every record's CSV line to a large buffer that
// goes out in big chunks, so no record table is needed and any number of frames can pass. With
// limits, the values it decoded feed the episodes too, so that nothing is decoded twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "decode/record_table.h"
#include "export/csv_export.h"
#include "load/record.h"

namespace kestul::cli {

class LimitsMonitor;

class CsvStreamSink : public RecordSink {
 public:
  // Receives each chunk of output; returns false when it could not be written.
  using Writer = std::function<bool(std::string_view)>;

  // `writer` may be empty: frames are then counted (and the report record kept) only.
  // A `limit` below 0 means no limit.
  CsvStreamSink(Writer writer, char decimalSeparator, std::int64_t limit,
                std::int64_t reportRecord);

  // Appends text (the heading) to the buffer.
  void Append(std::string_view text);
  bool OnRecord(const Record& record) override;
  // Hands the buffered text to the writer; false once any write failed.
  bool Flush();

  std::int64_t Records() const { return m_records; }
  // The values of the report record, once it has passed.
  const std::optional<ChannelValues>& ReportValues() const { return m_reportValues; }
  bool WriteFailed() const { return m_writeFailed; }
  // Every record decoded from now on also goes to `limits` (null: none).
  void SetLimits(LimitsMonitor* limits) { m_limitsMonitor = limits; }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  Writer m_writer;
  exporting::CsvRecordWriter m_lines;
  std::int64_t m_limit;
  std::int64_t m_reportRecord;
  std::int64_t m_records = 0;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_capacity;
  std::size_t m_used = 0;
  bool m_writeFailed = false;
  std::optional<ChannelValues> m_reportValues;
  LimitsMonitor* m_limitsMonitor = nullptr;
};

}  // namespace kestul::cli
