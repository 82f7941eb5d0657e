// The CSV export: a heading line and one line per record, every field followed by ";", every
// line by CR LF, values in the 15-digit general format. Latin-1 bytes, no byte-order mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decode/record_table.h"
#include "export/channel_texts.h"
#include "export/number_format.h"

namespace kestul::exporting {

// "time;", then each caption and ";", then CR LF.
void AppendCsvHeading(std::string& out, const ChannelTexts& captions);

// The most bytes WriteCsvRecord writes for a timestamp of `timestampLength` bytes.
constexpr std::size_t CsvRecordMaxBytes(std::size_t timestampLength) {
  return timestampLength + 1 + kChannelCount * (kGeneral15BufferSize + 1) + 2;
}

// One record line into a buffer of at least CsvRecordMaxBytes bytes; returns its end. The
// batch decoder writes straight into its output buffer with it.
char* WriteCsvRecord(char* out, std::string_view timestamp, const ChannelValues& values,
                     char decimalSeparator);

// Writes record lines as WriteCsvRecord does, remembering the text of each channel's last
// value: many telemetry channels keep their value from frame to frame (modes, counters,
// status words), and a repeated value is copied instead of formatted again. For the batch
// decoder, which writes millions of lines.
class CsvRecordWriter {
 public:
  explicit CsvRecordWriter(char decimalSeparator) : m_separator(decimalSeparator) {}
  // Same contract as WriteCsvRecord.
  char* Write(char* out, std::string_view timestamp, const ChannelValues& values);

 private:
  char m_separator;
  std::array<std::uint64_t, kChannelCount> m_lastBits{};
  std::array<std::uint8_t, kChannelCount> m_lastLength{};  // 0: nothing remembered yet
  std::array<std::array<char, kGeneral15BufferSize>, kChannelCount> m_lastText{};
};

// One record line appended to `out`.
void AppendCsvRecord(std::string& out, std::string_view timestamp, const ChannelValues& values,
                     char decimalSeparator);

// The whole file: the heading and records 1..RecordCount in order.
std::string CsvText(const RecordTable& table, const ChannelTexts& captions, char decimalSeparator);

}  // namespace kestul::exporting
