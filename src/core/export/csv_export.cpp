// The CSV export text.
#include "export/csv_export.h"

#include <cstring>

namespace kestul::exporting {

// Every caption, including the last, is followed by ";", just as every value in a record line is.
void AppendCsvHeading(std::string& out, const ChannelTexts& captions) {
  out.append("time;");
  for (const std::string& caption : captions) out.append(caption).push_back(';');
  out.append("\r\n");
}

// There is no bounds check: the caller must provide CsvRecordMaxBytes(timestamp.size()) bytes. The
// timestamp is copied as it is, without quoting.
char* WriteCsvRecord(char* out, std::string_view timestamp, const ChannelValues& values,
                     char decimalSeparator) {
  std::memcpy(out, timestamp.data(), timestamp.size());
  out += timestamp.size();
  *out++ = ';';
  for (const double value : values) {
    out = WriteGeneral15(out, value, decimalSeparator);
    *out++ = ';';
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

char* CsvRecordWriter::Write(char* out, std::string_view timestamp, const ChannelValues& values) {
  std::memcpy(out, timestamp.data(), timestamp.size());
  out += timestamp.size();
  *out++ = ';';
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, &values[k], sizeof bits);
    // Bits are compared, not values, so 0.0 and -0.0 are cached separately. The length test is
    // needed because m_lastBits starts at 0, the bits of +0.0; without it, a first 0.0 would copy
    // an empty remembered text.
    if (bits == m_lastBits[k] && m_lastLength[k] != 0) {
      // The whole remembered block: its text and what lies after it (the line has room).
      std::memcpy(out, m_lastText[k].data(), kGeneral15BufferSize);
      out += m_lastLength[k];
    } else {
      char* end = WriteGeneral15(out, values[k], m_separator);
      // The full fixed-size block is kept so that a repeat can be copied with one memcpy of
      // constant size.
      std::memcpy(m_lastText[k].data(), out, kGeneral15BufferSize);
      m_lastBits[k] = bits;
      m_lastLength[k] = static_cast<std::uint8_t>(end - out);
      out = end;
    }
    *out++ = ';';
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

void AppendCsvRecord(std::string& out, std::string_view timestamp, const ChannelValues& values,
                     char decimalSeparator) {
  const std::size_t start = out.size();
  // The line is written into space sized for its longest possible form, and the string is then cut
  // back to the returned end.
  out.resize(start + CsvRecordMaxBytes(timestamp.size()));
  const char* end = WriteCsvRecord(out.data() + start, timestamp, values, decimalSeparator);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string CsvText(const RecordTable& table, const ChannelTexts& captions, char decimalSeparator) {
  std::string text;
  // 600 bytes per line is only a starting size; the string still grows if the lines turn out
  // longer.
  text.reserve(static_cast<std::size_t>(table.RecordCount() + 1) * 600);
  AppendCsvHeading(text, captions);
  for (int n = 1; n <= table.RecordCount(); ++n) {
    const TlmRecord& record = table.Record(n);
    AppendCsvRecord(text, record.Timestamp, record.Values, decimalSeparator);
  }
  return text;
}

}  // namespace kestul::exporting
