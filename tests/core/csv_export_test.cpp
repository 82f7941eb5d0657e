// The CSV export text: heading, record lines, separators, line ends.
#include "export/csv_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/kiss_reader.h"
#include "intake/satnogs_reader.h"
#include "load/file_loads.h"
#include "support/memory_loads.h"
#include "support/table_load.h"

namespace kestul::exporting {
namespace {

// Lines are split only at CR LF, so a bare LF stays inside a line; text after the last CR LF fails
// the test and is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "the last line lacks CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Each field is the text before a ';', so every line must end in ';': "a;b;" gives two fields,
  // while "a;b" fails the check below.
  for (std::size_t semi = line.find(';'); semi != std::string::npos; semi = line.find(';', start)) {
    fields.push_back(line.substr(start, semi - start));
    start = semi + 1;
  }
  EXPECT_EQ(start, line.size()) << "text after the last ';': " << line;
  return fields;
}

void AddRecord(RecordTable& table, const std::string& timestamp, const ChannelValues& values) {
  // A null slot fails the test; otherwise the slot is filled and committed as one record.
  TlmRecord* slot = table.NextSlot();
  ASSERT_NE(slot, nullptr);
  slot->Timestamp = timestamp;
  slot->Values = values;
  table.Commit();
}

TEST(CsvExport, HeadingAloneWithoutRecords) {
  RecordTable table;
  const std::string text = CsvText(table, CatalogueCaptions(), '.');
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 1U);
  const std::vector<std::string> fields = Fields(lines[0]);
  // 48 fields are the time column plus 47 channel captions.
  ASSERT_EQ(fields.size(), 48U);
  EXPECT_EQ(fields[0], "time");
  EXPECT_EQ(fields[1], "Battery Volt");
  EXPECT_EQ(fields[22], "Solar Curr +Yi");  // fields 23 and 24, counted from 1
  EXPECT_EQ(fields[23], "Solar Curr +Yi");
  EXPECT_EQ(fields[47], "Temp ADCS");
  // The last 12 bytes are "Temp ADCS" (9), its ';' and CR LF.
  EXPECT_EQ(text.substr(text.size() - 12), "Temp ADCS;\r\n");
}

TEST(CsvExport, RecordLines) {
  RecordTable table;
  table.Reset();
  ChannelValues first{};
  first[0] = 3.3;
  first[6] = 4;
  first[8] = -1234;  // a negative uptime
  first[9] = 12;
  first[13] = 67108863;
  first[15] = 0.1 * 3;
  // 0.1 * 3 is not exactly 0.3 as a double, yet the text is "0.3", and 2/3 gives
  // "0.666666666666667": values print with 15 significant digits.
  first[46] = 2.0 / 3;
  AddRecord(table, "2020-01-21 10:00:00", first);
  AddRecord(table, "", ChannelValues{});  // an empty timestamp
  AddRecord(table, "caf\xE9", ChannelValues{});

  for (const char separator : {'.', ','}) {
    const std::string text = CsvText(table, CatalogueCaptions(), separator);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 4U);
    // The first LF must follow the first CR directly, so there is no bare LF.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    for (const std::string& line : lines) {
      EXPECT_EQ(Fields(line).size(), 48U) << line;
      EXPECT_EQ(line.back(), ';');
    }
    // Field k + 1 holds channel k: first[6] shows in f[7], first[8] in f[9].
    const std::vector<std::string> f = Fields(lines[1]);
    const std::string point(1, separator);
    EXPECT_EQ(f[0], "2020-01-21 10:00:00");
    EXPECT_EQ(f[1], "3" + point + "3");
    EXPECT_EQ(f[7], "4");
    EXPECT_EQ(f[9], "-1234");
    EXPECT_EQ(f[10], "12");
    EXPECT_EQ(f[14], "67108863");
    EXPECT_EQ(f[16], "0" + point + "3");
    EXPECT_EQ(f[47], "0" + point + "666666666666667");
    EXPECT_EQ(
        lines[2], std::string(";") + [] {
          std::string zeros;
          for (int k = 0; k < 47; ++k) zeros += "0;";
          return zeros;
        }());
    // The byte 0xE9 passes through unchanged.
    EXPECT_EQ(lines[3].substr(0, 5), "caf\xE9;");
  }
}

TEST(CsvExport, LineByLineEqualsWholeText) {
  RecordTable table;
  ChannelValues values{};
  for (int k = 0; k < 47; ++k) values[k] = k * -1.25e-3 + k * 1000.5;
  AddRecord(table, "t1", values);
  AddRecord(table, "t2", ChannelValues{});
  std::string streamed;
  AppendCsvHeading(streamed, CatalogueCaptions());
  AppendCsvRecord(streamed, "t1", values, ',');
  AppendCsvRecord(streamed, "t2", ChannelValues{}, ',');
  // Heading plus record appends must match the table text byte for byte.
  EXPECT_EQ(streamed, CsvText(table, CatalogueCaptions(), ','));
}

TEST(CsvExport, RecordWriterRemembersValuesButWritesTheSameLines) {
  // Values that repeat, change, change back, and differ only in bits (0 and -0).
  std::vector<ChannelValues> records(6);
  for (std::size_t n = 0; n < records.size(); ++n) {
    for (int k = 0; k < 47; ++k) {
      // step grows by one every 1 to 4 records, depending on the channel, so some values repeat
      // from one record to the next and others change.
      const double step = static_cast<double>(n / static_cast<std::size_t>(1 + k % 4));
      records[n][static_cast<std::size_t>(k)] = k * 1.0625 - 3 + step * (k % 2 == 0 ? 0.1 : 7);
    }
  }
  // -0.0 and 0.0 compare equal yet differ in bits; the writer must still give the same text as
  // AppendCsvRecord.
  records[4][5] = -0.0;
  records[5][5] = 0.0;
  records[3][0] = -1.23456789012345e-300;  // the longest text
  records[4][0] = -1.23456789012345e-300;
  for (const char separator : {'.', ','}) {
    CsvRecordWriter writer(separator);
    for (const ChannelValues& values : records) {
      std::string expected;
      AppendCsvRecord(expected, "ts", values, separator);
      // The buffer is sized by CsvRecordMaxBytes for the 2-byte "ts"; Write returns the end of
      // what it wrote.
      std::vector<char> line(CsvRecordMaxBytes(2));
      char* end = writer.Write(line.data(), "ts", values);
      EXPECT_EQ(std::string(line.data(), end), expected);
    }
  }
}

TEST(CsvExport, LongestValuesFitTheLineBound) {
  ChannelValues values;
  values.fill(-1.23456789012345e-300);
  const std::string timestamp(19, 'x');
  std::string line;
  AppendCsvRecord(line, timestamp, values, '.');
  EXPECT_LE(line.size(), CsvRecordMaxBytes(timestamp.size()));
  // After the 19-byte timestamp and its ';', each field takes 22 characters plus ';', with an
  // uppercase E.
  EXPECT_EQ(line.substr(20, 23), "-1.23456789012345E-300;");
}

// Time texts from files may hold ';', CR, LF or NUL. Read from a KISS capture and from a
// SatNOGS export, they still give one line of 48 fields per record, with spaces in their place.
TEST(CsvExport, LabelsFromFilesKeepTheLayout) {
  const std::string payload(90, '\x11');
  std::string kiss;
  for (const std::string& label :
       {std::string("2020-01-21;12:34:56"), std::string("a\r\nb\0c", 6)}) {
    // Each label goes into one frame and the payload into the frame after it.
    kiss += "\xC0\x09" + label + "Z\xC0\xC0" + std::string(1, '\0') + payload + "\xC0";
  }
  std::string hex;
  for (int i = 0; i < 90; ++i) hex += "11";
  const std::string satnogs =
      "2020-01-22 10:00:00|" + hex + "\r\n2020;01-22\r10:00:01|" + hex + "\r\n";

  testsupport::TableLoad state;
  LoadObserver observer;
  testsupport::LoadKissBytes(kiss, state.Target(), observer);
  testsupport::LoadSatnogsText(satnogs, state.Target(), observer);
  // Two KISS frame pairs and two SatNOGS lines make 4 records; with the heading, 5 lines.
  ASSERT_EQ(state.table.RecordCount(), 4);
  const std::vector<std::string> lines = Lines(CsvText(state.table, CatalogueCaptions(), '.'));
  ASSERT_EQ(lines.size(), 5U);
  std::vector<std::string> times;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), 48U) << line;
    times.push_back(fields[0]);
  }
  // ';', CR, LF and NUL each become one space, and the "Z" after the KISS label does not appear.
  // The two SatNOGS records come out in the reverse of their order in the text.
  EXPECT_EQ(times, (std::vector<std::string>{"time", "2020-01-21 12:34:56", "a  b c",
                                             "2020 01-22 10:00:01", "2020-01-22 10:00:00"}));
  // The frame log keeps one line per record too.
  EXPECT_EQ(state.log.Text().find("a  b c | 090 | 00 "), state.log.Text().find("\r\n") + 2);
}

}  // namespace
}  // namespace kestul::exporting
