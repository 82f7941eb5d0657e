// The InfluxDB writer against a real influxd: records read back equal with their types, a
// server stopped and started again in the middle of a stream, a rejected batch, and the
// escaping of names and texts.
#include "publish/influx_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "decode/channel_keys.h"
#include "decode/frame_decoder.h"
#include "export/line_protocol.h"
#include "publish/publish_destinations.h"
#include "servers.h"
#include "support/field_packing.h"
#include "support/record_feed.h"

namespace kestul::publish {
namespace {

using namespace std::chrono_literals;
using testsupport::CsvRows;
using testsupport::InfluxServer;

constexpr std::int64_t kFirstMillis = 1715668272000;  // 2024-05-14 06:31:12 UTC

// Frame i of a pass: every kind of channel changes from frame to frame.
std::string PassFrame(int i) {
  const auto u = static_cast<std::uint32_t>(i);
  return testsupport::TelemetryFrame({{0, 2000 + u},
                                      {1, 2100 + 3 * u},
                                      {2, u % 1023},
                                      {6, u % 16},
                                      {8, 100000 + 7 * u},
                                      {9, u % 256},
                                      {13, (u * 2654435761u) & 0x3FFFFFF},
                                      {15, u % 1024},
                                      {33, 40000 + u},
                                      {35, (u * 977) % 65536},
                                      {39, (u * 1999) % 65536},
                                      {40, (u * 311) % 65536}});
}

// Records first..first+count-1 through the destination, one second apart.
void SendPass(InfluxDestination& destination, int first, int count) {
  FrameBuffer frame;
  destination.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  for (int i = first; i < first + count; ++i) {
    frame.LoadFrame(PassFrame(i));
    frame.SetTimestampLabel("label");
    testsupport::FeedFrame(destination, frame, {kFirstMillis + i * 1000, ""}, SourceKind::kLive);
  }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class InfluxWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start()) << "influxd did not start; see " << m_server.Folder();
    ASSERT_TRUE(m_server.CreateDatabase("kestul"));
    m_options.url = m_server.WriteUrl("kestul");
    m_options.spoolFolder = m_spoolFolder.Path();
    m_options.maxBatchAge = 200ms;
    m_options.retryInterval = 300ms;
  }

  // The number of points stored for a series.
  std::int64_t StoredPoints() {
    const auto rows = CsvRows(m_server.Query("kestul", "SELECT count(battery_volt) FROM kestul"));
    if (rows.size() < 2) return 0;
    return std::stoll(rows[1].back());
  }

  InfluxServer m_server;
  testsupport::TempFolder m_spoolFolder;
  InfluxOptions m_options;
};

TEST_F(InfluxWriterTest, RecordsReadBackEqualWithTheirTypes) {
  constexpr int kRecords = 300;
  InfluxWriter writer(m_options);
  ASSERT_TRUE(writer.Start());
  InfluxDestination destination(writer);
  SendPass(destination, 0, kRecords);
  ASSERT_TRUE(writer.Stop(60s));
  EXPECT_EQ(writer.Stats().sentPoints, kRecords);

  const auto types = CsvRows(m_server.Query("kestul", "SHOW FIELD KEYS FROM kestul"));
  ASSERT_EQ(types.size(), 1u + kChannelCount);
  for (std::size_t r = 1; r < types.size(); ++r) {
    const int channel = FindChannelByKey(types[r][2]);
    ASSERT_GE(channel, 0) << types[r][2];
    EXPECT_EQ(types[r][3], exporting::IsWholeNumberChannel(channel) ? "integer" : "float")
        << types[r][2];
  }

  const auto rows = CsvRows(m_server.Query("kestul", "SELECT * FROM kestul"));
  ASSERT_EQ(rows.size(), 1u + kRecords);
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < rows[0].size(); ++c) column[rows[0][c]] = c;
  FrameBuffer frame;
  ChannelValues values{};
  for (int i = 0; i < kRecords; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i) + 1];
    ASSERT_EQ(row[column["time"]], std::to_string((kFirstMillis + i * 1000) * 1000000));
    EXPECT_EQ(row[column["source"]], "live");
    frame.LoadFrame(PassFrame(i));
    DecodeValues(frame, values);
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const std::string& text = row[column[ChannelKeys()[static_cast<std::size_t>(ch)]]];
      double stored = -1;
      std::from_chars(text.data(), text.data() + text.size(), stored);
      EXPECT_EQ(stored, values[static_cast<std::size_t>(ch)])
          << "record " << i << " " << ChannelKeys()[static_cast<std::size_t>(ch)] << " " << text;
    }
  }
}

// Records that share a millisecond (frames read from the TNC in one piece) are all kept by the
// database: their points are a nanosecond apart, in the order they came.
TEST_F(InfluxWriterTest, RecordsSharingAMillisecondAreAllKept) {
  InfluxWriter writer(m_options);
  ASSERT_TRUE(writer.Start());
  InfluxDestination destination(writer);
  destination.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  FrameBuffer frame;
  const std::int64_t millis[] = {0, 0, 0, 0, 0, 1, 1, 1, 1000, 1000};
  for (std::size_t i = 0; i < std::size(millis); ++i) {
    frame.LoadFrame(PassFrame(static_cast<int>(i)));
    testsupport::FeedFrame(destination, frame, {kFirstMillis + millis[i], ""}, SourceKind::kLive);
  }
  ASSERT_TRUE(writer.Stop(60s));
  EXPECT_EQ(writer.Stats().sentPoints, static_cast<std::int64_t>(std::size(millis)));
  EXPECT_EQ(destination.Counts().sharedSeriesTime, 0);

  const auto rows = CsvRows(m_server.Query("kestul", "SELECT boot_count FROM kestul"));
  ASSERT_EQ(rows.size(), 1 + std::size(millis));
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < rows[0].size(); ++c) column[rows[0][c]] = c;
  std::int64_t previousNanos = 0;
  for (std::size_t i = 0; i < std::size(millis); ++i) {
    const auto& row = rows[i + 1];
    const std::int64_t nanos = std::stoll(row[column["time"]]);
    EXPECT_EQ(nanos / 1000000, kFirstMillis + millis[i]) << "a point stays in its millisecond";
    if (i > 0 && millis[i] == millis[i - 1]) {
      EXPECT_EQ(nanos, previousNanos + 1);
    } else {
      EXPECT_EQ(nanos % 1000000, 0);
    }
    EXPECT_EQ(row[column["boot_count"]], std::to_string(i % 256)) << "the records in order";
    previousNanos = nanos;
  }
}

TEST_F(InfluxWriterTest, ServerStoppedMidStreamLosesNothingAndSendsNothingTwice) {
  InfluxWriter writer(m_options);
  ASSERT_TRUE(writer.Start());
  InfluxDestination destination(writer);
  SendPass(destination, 0, 100);
  ASSERT_TRUE(WaitFor([&] { return writer.Stats().sentPoints == 100; }, 60s));

  m_server.Stop();
  SendPass(destination, 100, 100);
  ASSERT_TRUE(WaitFor([&] { return writer.Stats().spooledBytes > 0; }, 60s));
  SendPass(destination, 200, 100);  // joins the spool behind the first part
  std::this_thread::sleep_for(1s);  // a few failed retries
  EXPECT_EQ(writer.Stats().sentPoints, 100);

  ASSERT_TRUE(m_server.Start());
  SendPass(destination, 300, 100);
  ASSERT_TRUE(writer.Stop(60s));
  const InfluxStats stats = writer.Stats();
  EXPECT_EQ(stats.sentPoints, 400);  // each point accepted exactly once
  EXPECT_EQ(stats.spooledBytes, 0u);
  EXPECT_EQ(stats.droppedPoints, 0);
  EXPECT_EQ(StoredPoints(), 400);
  std::ifstream spool(writer.SpoolPath(), std::ios::binary | std::ios::ate);
  EXPECT_EQ(spool.tellg(), 0);

  const std::vector<std::string> notices = writer.TakeNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("points wait in " + writer.SpoolPath()), std::string::npos)
      << notices[0];
  EXPECT_EQ(notices[1], "InfluxDB takes points again");
}

TEST_F(InfluxWriterTest, SpoolOfAnEarlierRunIsSentFirst) {
  m_options.url =
      "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/write?db=kestul";
  {
    InfluxWriter unreachable(m_options);
    ASSERT_TRUE(unreachable.Start());
    InfluxDestination destination(unreachable);
    SendPass(destination, 0, 50);
    EXPECT_FALSE(unreachable.Stop(1s));
    EXPECT_GT(unreachable.Stats().spooledBytes, 0u);
  }
  m_options.url = m_server.WriteUrl("kestul");
  InfluxWriter writer(m_options);
  ASSERT_TRUE(writer.Start());
  InfluxDestination destination(writer);
  SendPass(destination, 50, 50);
  ASSERT_TRUE(writer.Stop(60s));
  EXPECT_EQ(writer.Stats().sentPoints, 100);
  EXPECT_EQ(StoredPoints(), 100);
}

TEST_F(InfluxWriterTest, BadDataIsToldAndSetAsideNotRetried) {
  InfluxWriter writer(m_options);
  ASSERT_TRUE(writer.Start());
  writer.Submit("kestul battery_volt=oops 1000000000\n");
  ASSERT_TRUE(writer.Stop(60s));
  const InfluxStats stats = writer.Stats();
  EXPECT_EQ(stats.rejectedPoints, 1);
  EXPECT_EQ(stats.sentPoints, 0);
  EXPECT_EQ(stats.spooledBytes, 0u);
  const std::vector<std::string> notices = writer.TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("InfluxDB refused 1 points: HTTP 400"), std::string::npos);
  EXPECT_NE(notices[0].find("unable to parse"), std::string::npos) << notices[0];
  std::ifstream rejected(writer.RejectedPath());
  std::stringstream text;
  text << rejected.rdbuf();
  EXPECT_EQ(text.str(), "kestul battery_volt=oops 1000000000\n");
}

TEST_F(InfluxWriterTest, EscapedNamesAndTextsReadBackEqual) {
  // Texts the station tag, a tag key, a field key and a string field take. A backslash right
  // before a space, comma or equals sign, or at the end, or in a field key before a quote, has
  // no form InfluxDB 1.6 reads back.
  const std::vector<std::string> texts = {
      "plain",       "two words",  "a,b",    "a=b",           "q\"uote",           "back\\slash",
      "Ume\xC3\xA5", "12\xC2\xB0", "\\lead", "a \"b\" c=d,e", "caf\xC3\xA9 = \\o/"};
  std::string lines;
  exporting::LinePointBuilder point(lines);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    point.Begin("esc ape,m");
    point.Tag("station", texts[i]);
    point.Tag("tag " + std::to_string(i) + ",=", "v");
    point.String("text", texts[i]);
    point.Float("f=" + texts[i], static_cast<double>(i) + 0.5);
    ASSERT_TRUE(point.End(static_cast<std::int64_t>(i + 1)));
  }
  InfluxWriter writer(m_options);
  ASSERT_TRUE(writer.Start());
  writer.Submit(lines);
  ASSERT_TRUE(writer.Stop(60s));
  ASSERT_EQ(writer.Stats().sentPoints, static_cast<std::int64_t>(texts.size()))
      << lines << "\n"
      << ::testing::PrintToString(writer.TakeNotices());

  const auto rows = CsvRows(m_server.Query("kestul", "SELECT * FROM \"esc ape,m\""));
  ASSERT_EQ(rows.size(), 1 + texts.size());
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < rows[0].size(); ++c) column[rows[0][c]] = c;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& row = rows[i + 1];
    ASSERT_EQ(row[column["time"]], std::to_string(i + 1));
    EXPECT_EQ(row[column["station"]], texts[i]);
    EXPECT_EQ(row[column["text"]], texts[i]);
    ASSERT_TRUE(column.count("tag " + std::to_string(i) + ",=")) << i;
    EXPECT_EQ(row[column["tag " + std::to_string(i) + ",="]], "v");
    ASSERT_TRUE(column.count("f=" + texts[i]))
        << texts[i] << " " << ::testing::PrintToString(rows[0]);
    EXPECT_EQ(row[column["f=" + texts[i]]], std::to_string(i) + ".5");
  }
}

TEST_F(InfluxWriterTest, TagsWithBackslashesReadBackEqual) {
  // Station names (tag values) and tag keys with a backslash before a space, comma or equals
  // sign read back as they were; one that ends in a backslash cannot be carried and reads back
  // with U+FF3C in its place, and the point is kept.
  struct Case {
    std::string text;
    std::string readBack;
  };
  const std::vector<Case> cases = {{"x\\ y", "x\\ y"},
                                   {"a\\,b", "a\\,b"},
                                   {"a\\=b", "a\\=b"},
                                   {"two\\\\ x", "two\\\\ x"},
                                   {"trail\\", "trail\xEF\xBC\xBC"},
                                   {"\\", "\xEF\xBC\xBC"},
                                   {"in\\side", "in\\side"}};
  std::string lines;
  exporting::LinePointBuilder point(lines);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    point.Begin("tags");
    point.Tag("station", cases[i].text);
    point.Tag("k" + std::to_string(i) + cases[i].text, "v");
    point.Float("f", static_cast<double>(i));
    ASSERT_TRUE(point.End(static_cast<std::int64_t>(i + 1)));
  }
  InfluxWriter writer(m_options);
  ASSERT_TRUE(writer.Start());
  writer.Submit(lines);
  ASSERT_TRUE(writer.Stop(60s));
  EXPECT_EQ(writer.Stats().sentPoints, static_cast<std::int64_t>(cases.size()))
      << lines << "\n"
      << ::testing::PrintToString(writer.TakeNotices());

  const auto rows = CsvRows(m_server.Query("kestul", "SELECT * FROM tags"));
  ASSERT_EQ(rows.size(), 1 + cases.size()) << lines;
  std::map<std::string, std::size_t> column;
  for (std::size_t c = 0; c < rows[0].size(); ++c) column[rows[0][c]] = c;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& row = rows[i + 1];
    ASSERT_EQ(row[column["time"]], std::to_string(i + 1));
    EXPECT_EQ(row[column["station"]], cases[i].readBack) << cases[i].text;
    const std::string key = "k" + std::to_string(i) + cases[i].readBack;
    ASSERT_TRUE(column.count(key)) << key << " " << ::testing::PrintToString(rows[0]);
    EXPECT_EQ(row[column[key]], "v");
  }
}

// An http(s) URL without credentials, whose precision (if it names one) is nanoseconds, the
// times the points carry.
TEST(InfluxUrl, HttpWithoutCredentialsInNanoseconds) {
  EXPECT_EQ(CheckInfluxUrl("http://127.0.0.1:8086/write?db=kestul&precision=ns"), "");
  EXPECT_EQ(CheckInfluxUrl("http://127.0.0.1:8086/write?precision=n&db=kestul#x"), "");
  EXPECT_EQ(CheckInfluxUrl("https://influx.example/write?db=k"), "");
  EXPECT_EQ(CheckInfluxUrl("https://influx.example/write?db=k#precision=ms"), "");
  EXPECT_EQ(CheckInfluxUrl("http://[::1]:8086/write?db=k"), "");
  EXPECT_EQ(CheckInfluxUrl("http://[fe80::1%25eth0]/write?db=k"), "");
  EXPECT_EQ(CheckInfluxUrl("http://influx_1.lan:65535/write?db=k"), "");
  // Malformed servers and ports out of range, with which every batch would fail.
  for (const char* bad : {"http://127.0.0.1:99999/write", "http://127.0.0.1:0/write",
                          "http://127.0.0.1:/write", "http://127.0.0.1:80x/write",
                          "http://[::1/write", "http://[::1]x/write", "http://[]:8086/write",
                          "http://::1:8086/write", "http://in flux/write", "http://:8086/write"}) {
    EXPECT_NE(CheckInfluxUrl(bad), "") << bad;
  }
  for (const char* bad : {"ftp://host/write", "127.0.0.1:8086/write", "http:///write",
                          "http://user:secret@127.0.0.1:8086/write?db=kestul",
                          "http://127.0.0.1:8086/write?db=kestul&precision=ms",
                          "http://127.0.0.1:8086/write?precision=s&db=kestul",
                          "http://127.0.0.1:8086/write?db=kestul&precision="}) {
    const std::string reason = CheckInfluxUrl(bad);
    EXPECT_NE(reason, "") << bad;
    EXPECT_EQ(reason.find("secret"), std::string::npos);
  }
  InfluxOptions options;
  options.url = "http://user:secret@127.0.0.1:8086/write?db=kestul";
  InfluxWriter writer(options);
  EXPECT_FALSE(writer.Start());
}

TEST(Credentials, FromEnvironmentAndFile) {
  ::setenv("KESTUL_INFLUX_TOKEN", "tok en", 1);
  ::setenv("KESTUL_INFLUX_USER", "ops", 1);
  ::unsetenv("KESTUL_INFLUX_PASSWORD");
  Credentials credentials = CredentialsFromEnvironment(kInfluxPrefix);
  EXPECT_EQ(credentials.token, "tok en");
  EXPECT_EQ(credentials.user, "ops");
  EXPECT_EQ(credentials.password, "");
  ::unsetenv("KESTUL_INFLUX_TOKEN");
  ::unsetenv("KESTUL_INFLUX_USER");

  testsupport::TempFolder folder;
  const std::string path = folder.Path() + "/credentials";
  std::ofstream(path) << "# dashboard\nKESTUL_MQTT_USER=station\r\nKESTUL_MQTT_PASSWORD=p=w d\n"
                      << "KESTUL_INFLUX_TOKEN=other\n\n";
  Credentials mqtt;
  ASSERT_TRUE(ReadCredentialsFile(path, kMqttPrefix, mqtt));
  EXPECT_EQ(mqtt.user, "station");
  EXPECT_EQ(mqtt.password, "p=w d");
  EXPECT_EQ(mqtt.token, "");

  std::ofstream(path) << "KESTUL_MQTT_USER=a\nsecret-without-name\n";
  const Status bad = ReadCredentialsFile(path, kMqttPrefix, mqtt);
  EXPECT_EQ(bad.Reason(), path + ": line 2 is not NAME=value");
  EXPECT_FALSE(ReadCredentialsFile(folder.Path() + "/none", kMqttPrefix, mqtt));
}

}  // namespace
}  // namespace kestul::publish
