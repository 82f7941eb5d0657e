// Line protocol: field types per channel, escaping, what is left out, and the record streams
// (CSV, JSON Lines, line protocol) that write records to a file whole or not at all, or live.
#include "export/line_protocol.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "decode/channel_keys.h"
#include "decode/frame_decoder.h"
#include "export/channel_texts.h"
#include "export/csv_export.h"
#include "export/record_streams.h"
#include "support/field_packing.h"
#include "support/record_feed.h"

namespace kestul::exporting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LineProtocol, WholeNumberChannelsAreTheRawAndSignedReadings) {
  std::string whole;
  for (int i = 0; i < kChannelCount; ++i) {
    if (IsWholeNumberChannel(i))
      whole += std::string(ChannelKeys()[static_cast<std::size_t>(i)]) + " ";
  }
  EXPECT_EQ(whole,
            "uhf_temp obc_mode mode_change obc_uptime boot_count obc_packets_tx obc_tc_rx "
            "obc_tc_valid systems_on deploy_status adcs_state att_est_mode control_mode "
            "wheel_speed_y temp_adcs ");
}

TEST(LineProtocol, RecordPointHasTypedFieldsAndNanosecondTime) {
  ChannelValues values{};
  for (int i = 0; i < kChannelCount; ++i) values[static_cast<std::size_t>(i)] = i;
  values[0] = 8.0;  // float field that happens to be whole: no "i", ever
  values[1] = 31.25;
  values[2] = kNaN;  // left out
  values[8] = -5;    // a whole-number channel
  values[9] = 17;
  LineProtocolWriter writer;
  std::string out;
  ASSERT_EQ(writer.Append(out, {"2024-05-14 06:31:12", 1715668272000, "kiss", "OH2A"}, values),
            PointOutcome::kWritten);
  EXPECT_EQ(out.rfind("kestul,source=kiss,station=OH2A battery_volt=8,obc_temp=31.25,"
                      "reg_3v3_curr=3,",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find(",obc_uptime=-5i,boot_count=17i,"), std::string::npos);
  EXPECT_NE(out.find(",magfield_x=35,"), std::string::npos);
  EXPECT_NE(out.find(",wheel_speed_y=39i,"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 21), " 1715668272000000000\n");
  EXPECT_EQ(out.find("battery_curr"), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);

  out.clear();
  writer.Append(out, {"x", 0, "live", ""}, values);
  EXPECT_EQ(out.rfind("kestul,source=live battery_volt=8,", 0), 0u) << out;
}

TEST(LineProtocol, RecordsLeftOut) {
  LineProtocolWriter writer;
  std::string out = "before\n";
  ChannelValues values{};
  EXPECT_EQ(writer.Append(out, {"GARBAGE", kNoUtcTime, "kiss", ""}, values),
            PointOutcome::kNoUtcTime);
  EXPECT_EQ(writer.Append(out, {"", kMaxPointMillis + 1, "kiss", ""}, values),
            PointOutcome::kTimeOutOfRange);
  values.fill(kNaN);
  EXPECT_EQ(writer.Append(out, {"", 1000, "kiss", "st"}, values), PointOutcome::kNoFiniteValue);
  EXPECT_EQ(out, "before\n");
}

// Records of one series that share a millisecond get times 1 ns apart in the order they
// came, so the database keeps every one; each series counts on its own, and only a record
// that goes back to a millisecond its series had left can still meet an earlier point.
TEST(LineProtocol, RecordsSharingAMillisecondGetDistinctNanoseconds) {
  LineProtocolWriter writer;
  SharedPointCounter shared;
  StreamCounts counts;
  ChannelValues values{};
  values[0] = 8.5;
  struct Record {
    std::int64_t millis;
    const char* station;
    const char* time;
  };
  const Record records[] = {
      {1715668272000, "", " 1715668272000000000\n"},
      {1715668272000, "", " 1715668272000000001\n"},
      {1715668272000, "OH2A", " 1715668272000000000\n"},  // another series
      {1715668272000, "", " 1715668272000000002\n"},
      {1715668272000, "OH2A", " 1715668272000000001\n"},
      {1715668272001, "", " 1715668272001000000\n"},
      {-5, "", " -5000000\n"},
      {-5, "", " -4999999\n"},
      {1715668272000, "", " 1715668272000000000\n"},  // back: the same time as the first
  };
  for (const Record& r : records) {
    std::string out;
    AppendCountedPoint(out, writer, shared, counts, {"label", r.millis, "live", r.station}, values);
    const std::string time = r.time;
    ASSERT_GT(out.size(), time.size());
    EXPECT_EQ(out.substr(out.size() - time.size()), time) << out;
  }
  EXPECT_EQ(counts.written, 9);
  EXPECT_EQ(counts.sharedSeriesTime, 1);

  // However many records share a millisecond, their points stay inside it: past 999999 ns
  // they share its last nanosecond (and are counted as shared).
  values.fill(kNaN);
  values[0] = 8.5;  // one field: quick
  std::string out;
  for (int i = 0; i < 1000001; ++i) {
    out.clear();
    AppendCountedPoint(out, writer, shared, counts, {"label", 2000, "kiss", ""}, values);
  }
  EXPECT_EQ(out.substr(out.size() - 12), " 2000999999\n");
  EXPECT_EQ(counts.sharedSeriesTime, 2);
}

TEST(LineProtocol, EscapingOfNamesAndStrings) {
  struct Case {
    std::string text;
    const char* measurement;
    const char* fieldKey;
    const char* tag;
    const char* string;
  };
  // Tags as InfluxDB 1.x reads them back: one backslash before a comma, equals sign or space,
  // every other backslash as it is, and a backslash at the end as U+FF3C.
  const Case cases[] = {
      {"a b", "a\\ b", "a\\ b", "a\\ b", "\"a b\""},
      {"a,b=c", "a\\,b=c", "a\\,b\\=c", "a\\,b\\=c", "\"a,b=c\""},
      {"q\"x", "q\"x", "q\"x", "q\"x", "\"q\\\"x\""},
      {"back\\slash", "back\\slash", "back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"end\\", "end\\\\", "end\\\\", "end\xEF\xBC\xBC", "\"end\\\\\""},
      {"a\\ b", "a\\\\\\ b", "a\\\\\\ b", "a\\\\ b", "\"a\\\\ b\""},
      {"a\\,b", "a\\\\\\,b", "a\\\\\\,b", "a\\\\,b", "\"a\\\\,b\""},
      {"Ume\xC3\xA5", "Ume\xC3\xA5", "Ume\xC3\xA5", "Ume\xC3\xA5", "\"Ume\xC3\xA5\""},
      {"12\xB0", "12\xC2\xB0", "12\xC2\xB0", "12\xC2\xB0", "\"12\xC2\xB0\""},
  };
  for (const Case& c : cases) {
    std::string m, k, t, s;
    AppendMeasurementName(m, c.text);
    AppendFieldKey(k, c.text);
    AppendTagText(t, c.text);
    AppendStringFieldValue(s, c.text);
    EXPECT_EQ(m, c.measurement) << c.text;
    EXPECT_EQ(k, c.fieldKey) << c.text;
    EXPECT_EQ(t, c.tag) << c.text;
    EXPECT_EQ(s, c.string) << c.text;
  }
  std::string out;
  LinePointBuilder point(out);
  point.Begin("m");
  point.Tag("empty", "");
  point.Float("nan", kNaN);
  EXPECT_FALSE(point.End(1));
  EXPECT_EQ(out, "");
  point.Begin("m");
  point.Tag("t", "v");
  point.Integer("i", -3);
  point.Boolean("b", true);
  point.String("s", "x");
  EXPECT_TRUE(point.End(5));
  EXPECT_EQ(out, "m,t=v i=-3i,b=true,s=\"x\" 5\n");
}

// A frame through a stream: records from a SatNOGS source with the labels given.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir =
        std::filesystem::temp_directory_path() / ("kestul_lp_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_frame.LoadFrame(testsupport::TelemetryFrame({{0, 2600}, {6, 8}, {9, 17}}));
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  void Feed(RecordStream& stream, const std::vector<std::string>& labels) {
    stream.OnSourceStart({SourceKind::kSatnogsFile, "x.csv"});
    for (const std::string& label : labels) {
      m_frame.SetTimestampLabel(label);
      EXPECT_TRUE(testsupport::FeedFrame(stream, m_frame, {UtcMillisFromLabel(label), "st a"},
                                         SourceKind::kSatnogsFile));
    }
    stream.OnSourceDone(SourceEnd{true});
  }

  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path m_dir;
  FrameBuffer m_frame;
};

TEST_F(StreamTest, LineProtocolFileCountsWhatIsLeftOutAndShared) {
  const auto path = m_dir / "out.lp";
  LineProtocolStream stream(false);
  ASSERT_TRUE(stream.Open(path.string()));
  Feed(stream, {"2024-05-14 06:31:12", "2024-05-14 06:31:14", "no time", "2024-05-14 06:31:12",
                "9999-12-31 23:59:59", "1600-01-01 00:00:00"});
  EXPECT_FALSE(std::filesystem::exists(path));  // whole or nothing: not before Finish
  ASSERT_TRUE(stream.Finish());
  const std::string text = Read(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.rfind("kestul,source=satnogs,station=st\\ a battery_volt=", 0), 0u) << text;
  EXPECT_NE(text.find(",obc_mode=8i,"), std::string::npos);
  EXPECT_EQ(stream.Counts().written, 3);
  EXPECT_EQ(stream.Counts().withoutUtcTime, 1);
  EXPECT_EQ(stream.Counts().timeOutOfRange, 2);
  EXPECT_EQ(stream.Counts().sharedSeriesTime, 1);
  const std::vector<std::string> expected = {
      "1 record without a UTC time left out",
      "2 records with a time line protocol cannot carry (before 1677-09-22 or after 2262-04-11 "
      "UTC) left out",
      "1 point shares its series and time with an earlier one (the database keeps one of them)"};
  EXPECT_EQ(stream.Notices(), expected);
}

TEST_F(StreamTest, JsonLinesFileAndAFailedTargetLeavesNothing) {
  const auto path = m_dir / "out.jsonl";
  JsonLinesStream stream(true);
  ASSERT_TRUE(stream.Open(path.string()));
  Feed(stream, {"2024-05-14 06:31:12", "no time"});
  ASSERT_TRUE(stream.Finish());
  const std::string text = Read(path);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.rfind("{\"time\":\"2024-05-14T06:31:12Z\",", 0), 0u);
  EXPECT_NE(text.find("\n{\"label\":\"no time\",\"source\":\"satnogs\",\"station\":\"st a\","),
            std::string::npos);

  JsonLinesStream missing(false);
  const std::string missingPath = (m_dir / "no" / "such.jsonl").string();
  const Status status = missing.Open(missingPath);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.Reason(), missingPath + ": No such file or directory");
}

// A long file goes out in chunks written by a thread of their own: the same bytes in the same
// order as a live stream writes them one record at a time.
TEST_F(StreamTest, LongFileInChunksEqualsRecordByRecord) {
  std::vector<std::string> labels;
  for (int i = 0; i < 4000; ++i) {  // about 7 MB: chunks go round several times
    labels.push_back("2024-05-14 06:" + std::to_string(10 + i / 60 % 50) + ":" +
                     std::to_string(10 + i % 50));
  }
  JsonLinesStream chunked(false);
  JsonLinesStream live(true);
  ASSERT_TRUE(chunked.Open((m_dir / "chunked.jsonl").string()));
  ASSERT_TRUE(live.Open((m_dir / "live.jsonl").string()));
  Feed(chunked, labels);
  Feed(live, labels);
  EXPECT_TRUE(chunked.Flush());
  ASSERT_TRUE(chunked.Finish());
  ASSERT_TRUE(live.Finish());
  const std::string text = Read(m_dir / "chunked.jsonl");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4000);
  EXPECT_GT(text.size(), std::size_t{3} << 20);
  EXPECT_TRUE(text == Read(m_dir / "live.jsonl"));
}

// The CSV stream writes the export's lines: the heading first (alone without a record), then
// one line per record with the decimal separator given, the same bytes as the window's export.
TEST_F(StreamTest, CsvStreamWritesTheExportsLines) {
  std::string heading;
  AppendCsvHeading(heading, CatalogueCaptions());
  const std::vector<std::string> labels = {"2024-05-14 06:31:12", "no time", ""};
  ChannelValues values{};
  DecodeValues(m_frame, values);
  std::string expected = heading;
  for (const std::string& label : labels) AppendCsvRecord(expected, label, values, ',');

  const auto path = m_dir / "out.csv";
  CsvStream empty(false, ',');
  ASSERT_TRUE(empty.Open(path.string(), SinkKind::kWholeFileInBackground, heading));
  ASSERT_TRUE(empty.Finish());
  EXPECT_EQ(Read(path), heading);

  CsvStream stream(false, ',');
  ASSERT_TRUE(stream.Open(path.string(), SinkKind::kWholeFileInBackground, heading));
  Feed(stream, labels);
  EXPECT_EQ(Read(path), heading) << "the old file until Finish";
  ASSERT_TRUE(stream.Finish());
  EXPECT_EQ(Read(path), expected);
  EXPECT_EQ(stream.Counts().written, 3);

  // Live: the file is made at the first record, with the heading as its prefix, and every
  // record is in it as soon as it has been handed over.
  const auto livePath = m_dir / "live.csv";
  CsvStream idle(true, ',');
  ASSERT_TRUE(idle.Open(livePath.string(), SinkKind::kLiveFile, heading));
  ASSERT_TRUE(idle.Finish());
  EXPECT_FALSE(std::filesystem::exists(livePath)) << "no record, no file";
  CsvStream live(true, ',');
  ASSERT_TRUE(live.Open(livePath.string(), SinkKind::kLiveFile, heading));
  EXPECT_FALSE(std::filesystem::exists(livePath));
  Feed(live, labels);
  EXPECT_EQ(Read(livePath), expected);
  ASSERT_TRUE(live.Finish());
}

// A write that fails in the writing thread is told by Finish with the path, and the old file
// stays as it was. A file size limit makes the write fail part way.
TEST_F(StreamTest, FailedChunkWriteKeepsTheOldFile) {
  const auto path = m_dir / "old.jsonl";
  std::ofstream(path) << "old\n";
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 2u << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  JsonLinesStream stream(false);
  Status finished = Status::Ok();
  if (stream.Open(path.string())) {
    Feed(stream, std::vector<std::string>(3000, "2024-05-14 06:31:12"));  // about 5 MB
    finished = stream.Finish();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_FALSE(finished);
  EXPECT_EQ(finished.Reason(), path.string() + ": File too large");
  EXPECT_EQ(Read(path), "old\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);
}

}  // namespace
}  // namespace kestul::exporting
