// The SatNOGS DB's protocol as text (encodings, the station's settings, pages of frames) and a
// live share against the stand-in server of tests/support on 127.0.0.1, with a real archive:
// the frames of a live connection each sent once beside the archive's writer, never waiting
// for the server, also those that did not fit the queue, and never those SatNOGS brought.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_store.h"
#include "archive/archive_submissions.h"
#include "archive/archive_writer.h"
#include "publish/satnogs_protocol.h"
#include "publish/satnogs_share.h"
#include "support/archive_import.h"
#include "support/record_feed.h"
#include "support/satnogs_standin.h"

namespace kestul::publish {
namespace {

namespace fs = std::filesystem;

// Formatting always writes three fractional digits, even on a whole second, and each text parses
// back to the same milliseconds.
TEST(SatnogsProtocol, TimesPositionsAndForms) {
  const struct {
    std::int64_t millis;
    std::string text;
  } times[] = {
      {1759427362123, "2025-10-02T17:49:22.123Z"},
      {1759427362000, "2025-10-02T17:49:22.000Z"},  // milliseconds even on a whole second
      {1759427362007, "2025-10-02T17:49:22.007Z"},
      {0, "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& t : times) {
    EXPECT_EQ(SatnogsTimestamp(t.millis), t.text);
    EXPECT_EQ(ParseSatnogsTimestamp(t.text), t.millis);
  }
  // The DB's own: microseconds, none, an offset.
  EXPECT_EQ(ParseSatnogsTimestamp("2025-10-02T17:49:22.123456Z"), 1759427362123);
  EXPECT_EQ(ParseSatnogsTimestamp("2025-10-02T17:49:22Z"), 1759427362000);
  EXPECT_EQ(ParseSatnogsTimestamp("2025-10-02T19:49:22.5+02:00"), 1759427362500);
  // Unparseable text yields an empty result, which tests as false.
  EXPECT_FALSE(ParseSatnogsTimestamp("yesterday"));

  // The same degrees value is checked as both a latitude and a longitude. The hemisphere letter
  // replaces the sign, and -0.004 keeps S and W although it rounds to 0.00. 179.999 rounds up to
  // 180.00.
  const struct {
    double degrees;
    std::string latitude, longitude;
  } positions[] = {
      {48.1, "48.10N", "48.10E"},      {-33.9, "33.90S", "33.90W"},  {-5.6, "5.60S", "5.60W"},
      {0, "0.00N", "0.00E"},           {12.345, "12.35N", "12.35E"}, {-0.004, "0.00S", "0.00W"},
      {179.999, "180.00N", "180.00E"},
  };
  for (const auto& p : positions) {
    EXPECT_EQ(LatitudeText(p.degrees), p.latitude) << p.degrees;
    EXPECT_EQ(LongitudeText(p.degrees), p.longitude) << p.degrees;
  }

  // Letters, digits and ~ . _ - pass unchanged. Space, slash, plus, ampersand and equals are
  // percent-encoded, so a callsign cannot split or add form fields.
  EXPECT_EQ(FormEncode("DL1 ABC/p+&=~._-"), "DL1%20ABC%2Fp%2B%26%3D~._-");
  SatnogsStation station;
  station.callsign = "DL1 ABC";
  station.latitude = -33.9;
  station.longitude = 12.34;
  station.noradId = 99901;
  station.version = "kestul 1.2";
  const std::uint8_t frame[] = {0x00, 0xAB, 0x0F, 0xC0};
  // The fields come in a fixed order. The frame bytes become uppercase hex, the colons of the
  // timestamp are encoded, and the position uses the hemisphere format tested above.
  EXPECT_EQ(SubmissionForm(station, 1759427362000, frame, sizeof frame),
            "noradID=99901&source=DL1%20ABC&timestamp=2025-10-02T17%3A49%3A22.000Z&frame="
            "00AB0FC0&locator=longLat&longitude=12.34E&latitude=33.90S&version=kestul%201.2");
  // The end of the window is made inclusive by taking one millisecond off. An end of 1759427363000
  // becomes the .999 of the second before.
  EXPECT_EQ(FetchUrl("http://127.0.0.1:8000/", 5, 1759427362000, 1759427363000),
            "http://127.0.0.1:8000/api/telemetry/?satellite=5&start=2025-10-02T17%3A49%3A22.000Z"
            "&end=2025-10-02T17%3A49%3A22.999Z");
  // Scheme case is ignored. A different port or scheme fails. A host that merely begins with the
  // expected host and port text is not the same server.
  EXPECT_TRUE(SameServer("http://127.0.0.1:8000/api/telemetry/?page=2", "HTTP://127.0.0.1:8000"));
  EXPECT_FALSE(SameServer("http://127.0.0.1:8001/api/telemetry/?page=2", "http://127.0.0.1:8000"));
  EXPECT_FALSE(SameServer("https://127.0.0.1:8000/x", "http://127.0.0.1:8000"));
  EXPECT_FALSE(SameServer("http://127.0.0.1:8000.evil.example/x", "http://127.0.0.1:8000"));
  // Only a number of seconds is accepted, with surrounding spaces trimmed. The HTTP-date form of
  // Retry-After yields no value.
  EXPECT_EQ(RetryAfterSeconds(" 7 "), 7.0);
  EXPECT_FALSE(RetryAfterSeconds("Wed, 21 Oct 2015 07:28:00 GMT"));
}

// Maidenhead locators of 2, 4, 6 or 8 characters resolve to the centre of their square. For
// example, in "JN" J puts the field's west edge at 0° and N its south edge at 40°. Half of 20° by
// 10° then gives 10° east and 45° north. Lower-case letters are accepted.
TEST(SatnogsProtocol, LocatorsAreTheCentresOfTheirSquares) {
  const struct {
    std::string locator;
    double latitude, longitude;
  } cases[] = {
      {"JN", 45, 10},
      {"JN58", 48.5, 11},
      {"jn58td", 48.145833, 11.625},
      {"JN58TD25", 48.1479167, 11.6041667},
      {"AA00aa", -89.979167, -179.958333},
      {"RR99xx", 89.979167, 179.958333},
  };
  for (const auto& c : cases) {
    double latitude = 0;
    double longitude = 0;
    ASSERT_TRUE(LocatorPosition(c.locator, latitude, longitude)) << c.locator;
    EXPECT_NEAR(latitude, c.latitude, 1e-5) << c.locator;
    EXPECT_NEAR(longitude, c.longitude, 1e-5) << c.locator;
  }
  double latitude = 0;
  double longitude = 0;
  // Rejected inputs are: empty or odd lengths, a field letter beyond R, letters where digits
  // belong, a subsquare pair that is not two letters up to x, and ZZ.
  for (const char* bad : {"", "J", "SA", "JN5", "JNAA", "JN58y1", "JN58td2", "ZZ99"}) {
    EXPECT_FALSE(LocatorPosition(bad, latitude, longitude)) << bad;
  }
}

TEST(SatnogsProtocol, PagesOfFrames) {
  TelemetryPage page;
  std::string error;
  ASSERT_TRUE(ParseTelemetryPage(
      R"( {"next": "http://127.0.0.1:1/api/telemetry/?page=2", "previous": null,
           "results": [{"frame": "00AB", "timestamp": "2025-10-02T17:49:22Z",
                        "observer": "DL1\u0020ABC-JN58\"x\"", "station_id": 7,
                        "extra": {"a": [1, -2.5e3, true, null, "]"]}},
                       {"observer": "OK1", "frame": "01", "timestamp": "t"}]} )",
      page, error))
      << error;
  EXPECT_EQ(page.next, "http://127.0.0.1:1/api/telemetry/?page=2");
  ASSERT_EQ(page.results.size(), 2u);
  EXPECT_EQ(page.results[0].frame, "00AB");
  EXPECT_EQ(page.results[0].observer, "DL1 ABC-JN58\"x\"");
  EXPECT_EQ(page.results[1].observer, "OK1");
  // A null next leaves page.next empty. Reusing the same page must replace the two earlier
  // results.
  ASSERT_TRUE(ParseTelemetryPage(R"({"next": null, "results": []})", page, error)) << error;
  EXPECT_FALSE(page.next);
  EXPECT_TRUE(page.results.empty());
  // Each must fail with a non-empty error. The cases are an empty text, a top-level array, missing
  // results, a non-object result, broken JSON, trailing text, an invalid escape and an HTML error
  // page.
  for (const char* bad : {"", "[]", "{\"next\": null}", "{\"results\": [1]}",
                          "{\"results\": [{\"frame\": \"00\"]}", "{\"results\": []} x",
                          "{\"results\": [], \"x\": \"\\q\"}", "<html>502 Bad Gateway</html>"}) {
    EXPECT_FALSE(ParseTelemetryPage(bad, page, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  std::vector<std::uint8_t> bytes;
  // Mixed case is accepted. An empty string, an odd digit count, a non-hex digit or a trailing
  // space fails.
  EXPECT_TRUE(HexBytes("00aBff", bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0xAB, 0xFF}));
  for (const char* bad : {"", "0", "0g", "00 "}) EXPECT_FALSE(HexBytes(bad, bytes)) << bad;
}

TEST(SatnogsProtocol, TheStationsSettingsAreChecked) {
  // Each setting carries its text, the name that reasons begin with (an option or a conf.ini key)
  // and a flag. With the flag false and an empty text below, the reason is "no NORAD ID".
  auto given = [](const char* text, const char* name) {
    return SatnogsSettingText{text, name, true};
  };
  SatnogsSettingTexts texts;
  texts.noradId = given("99901", "--norad");
  texts.callsign = given("DL1ABC", "--callsign");
  texts.locator = given("JN58td", "--locator");
  SatnogsStation station;
  // true asks for a station to share from. The unset URL and rate resolve to the public DB and 2,
  // and the latitude is the centre of JN58td.
  ASSERT_TRUE(ResolveSatnogsStation(texts, true, station));
  EXPECT_EQ(station.noradId, 99901);
  EXPECT_EQ(station.baseUrl, "https://db.satnogs.org");
  EXPECT_EQ(station.ratePerSecond, 2);
  EXPECT_NEAR(station.latitude, 48.145833, 1e-5);

  // Each fault replaces one field of the passing texts through a pointer to member, so every case
  // differs from a valid set in exactly one setting. Its reason must appear as a substring of
  // Status::Reason().
  const struct {
    SatnogsSettingText SatnogsSettingTexts::*field;
    SatnogsSettingText value;
    std::string reason;
  } faults[] = {
      {&SatnogsSettingTexts::noradId, {"", "NORAD_ID in conf.ini", false}, "no NORAD ID"},
      {&SatnogsSettingTexts::noradId, given("0", "--norad"), "--norad: \"0\" is not a NORAD ID"},
      {&SatnogsSettingTexts::noradId, given("12a", "--norad"), "is not a NORAD ID"},
      {&SatnogsSettingTexts::url, given("ftp://x", "--satnogs-url"), "must begin with http"},
      {&SatnogsSettingTexts::url, given("http://x/?a=1", "SATNOGS_URL in conf.ini"),
       "SATNOGS_URL in conf.ini: the SatNOGS DB URL is its base"},
      {&SatnogsSettingTexts::rate, given("-1", "--share-rate"), "is not a number of frames"},
      {&SatnogsSettingTexts::callsign, given("", "--callsign"), "no callsign"},
      {&SatnogsSettingTexts::callsign, given("A\tB", "--callsign"), "control character"},
      {&SatnogsSettingTexts::latitude, given("1", "--lat"), "needs both --lat and"},
  };
  for (const auto& f : faults) {
    SatnogsSettingTexts wrong = texts;
    wrong.*f.field = f.value;
    const Status status = ResolveSatnogsStation(wrong, true, station);
    EXPECT_FALSE(status) << f.reason;
    EXPECT_NE(status.Reason().find(f.reason), std::string::npos) << status.Reason();
  }
  // A fetch needs no station.
  SatnogsSettingTexts fetch;
  fetch.noradId = given("5", "--norad");
  // Trailing slashes are stripped from the base URL. With false, no callsign or position is
  // required.
  fetch.url = given("http://127.0.0.1:8000//", "--satnogs-url");
  ASSERT_TRUE(ResolveSatnogsStation(fetch, false, station));
  EXPECT_EQ(station.baseUrl, "http://127.0.0.1:8000");
}

class LiveShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in the writable buffer, which afterwards holds the new folder's
    // path.
    char pattern[] = "/tmp/kestul-share-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // Each test starts its own server, and the station points at that server's base URL.
    ASSERT_TRUE(m_server.Start());
    m_station.callsign = "DL1ABC";
    m_station.latitude = 48.1;
    m_station.longitude = 11.6;
    m_station.noradId = 99901;
    m_station.baseUrl = m_server.BaseUrl();
    m_station.ratePerSecond = 0;
    m_timing.firstPause = std::chrono::milliseconds(50);
  }
  // The folder and the archive inside it are removed even when a test fails.
  void TearDown() override { fs::remove_all(m_dir); }

  std::string m_dir;
  testsupport::SatnogsStandin m_server;
  SatnogsStation m_station;
  ShareTiming m_timing;
};

// A live connection's frames, fed in the order kestul-cli's live run has its sinks (the share,
// then the archive's writer), against a slow server: feeding never waits for it, frames beyond
// the queue are read back from the archive, every frame goes once, its state is kept, and the
// frames of a SatNOGS export are not sent.
TEST_F(LiveShareTest, EveryLiveFrameIsSentOnceAndFeedingNeverWaits) {
  const std::string path = m_dir + "/archive.sqlite";
  Status status = Status::Ok();
  auto store = ArchiveStore::Open(path, status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveWriter writer(*store);
  const testsupport::SimulatedFrames frames = testsupport::SimulateFrames(24, 9);
  // A 40 ms answer and a failure on every fifth request make the server slower than the feeding
  // and force retries.
  m_server.SetDelay(std::chrono::milliseconds(40));
  m_server.FailEvery(5);

  LiveShare share(m_station, m_timing, path, 4);
  share.Start();
  // The share comes before the writer, so it sees each frame before the archive has stored it.
  RecordFanOut out({&share, &writer});
  FrameBuffer buffer;
  // Frames 20 to 23 come from a SatNOGS file source with an observer. The 20 distinct timestamps
  // checked below show that only the live frames reached the server.
  out.OnSourceStart({SourceKind::kSatnogsFile, "export.csv"});
  for (std::size_t i = 20; i < 24; ++i) {
    testsupport::LoadTelemetryBytes(frames.Frame(i), buffer);
    testsupport::FeedFrame(out, buffer, Reception{frames.times[i], "OBS"},
                           SourceKind::kSatnogsFile);
  }
  out.OnSourceDone(SourceEnd{true});
  out.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  for (std::size_t i = 0; i < 20; ++i) {
    testsupport::LoadTelemetryBytes(frames.Frame(i), buffer);
    testsupport::FeedFrame(out, buffer, Reception{frames.times[i], ""}, SourceKind::kLive);
  }
  // Twenty frames fed while the server takes 40 ms an answer: it has hardly begun.
  EXPECT_LT(m_server.Stored().size(), 10u);
  out.OnSourceDone(SourceEnd{});

  const ShareCounts counts = share.Stop(std::chrono::seconds(30));
  // Zero refused, although every fifth request fails, shows that failed requests were retried
  // until sent.
  EXPECT_EQ(FormatShareCounts(counts), "shared: 20 sent, 0 waiting, 0 refused");
  std::map<std::string, int> stored;
  // Counting by timestamp catches duplicates: each live time must appear exactly once, and no
  // other time may appear.
  for (const auto& fields : m_server.Stored()) ++stored[fields.at("timestamp")];
  ASSERT_EQ(stored.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(stored[SatnogsTimestamp(frames.times[i])], 1) << "frame " << i;
  }
  ArchiveSubmissions submissions(*store);
  std::int64_t left = -1;
  // Counting from the earliest archive key, zero frames left to share shows the archive recorded
  // each frame as sent.
  ASSERT_TRUE(submissions.CountToShare(FirstFrameKeyOf(kArchiveFirstMillis), left));
  EXPECT_EQ(left, 0);
}

// With the server away, a live share's end waits as long as it is told, then its frames are
// left waiting in the archive for a later share, and the feeding went on all along.
TEST_F(LiveShareTest, AServerAwayLeavesTheFramesWaiting) {
  // The server is stopped before the share starts, so every attempt fails.
  m_server.Stop();
  const std::string path = m_dir + "/archive.sqlite";
  Status status = Status::Ok();
  auto store = ArchiveStore::Open(path, status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveWriter writer(*store);
  const testsupport::SimulatedFrames frames = testsupport::SimulateFrames(6, 4);
  LiveShare share(m_station, m_timing, path);
  share.Start();
  RecordFanOut out({&share, &writer});
  FrameBuffer buffer;
  out.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  for (std::size_t i = 0; i < 6; ++i) {
    testsupport::LoadTelemetryBytes(frames.Frame(i), buffer);
    EXPECT_TRUE(
        testsupport::FeedFrame(out, buffer, Reception{frames.times[i], ""}, SourceKind::kLive));
  }
  out.OnSourceDone(SourceEnd{});
  // All six frames reached the archive while nothing could be sent, so the writer was not held
  // back.
  EXPECT_EQ(writer.Counts().framesNew, 6);
  // After 300 ms the six frames are reported as waiting, not as refused.
  const ShareCounts counts = share.Stop(std::chrono::milliseconds(300));
  EXPECT_EQ(FormatShareCounts(counts), "shared: 0 sent, 6 waiting, 0 refused");
  bool told = false;
  for (const std::string& notice : share.TakeNotices()) {
    told = told || notice.find("frames wait and are tried again") != std::string::npos;
  }
  EXPECT_TRUE(told);

  // The server back: a share of the archive sends them.
  ASSERT_TRUE(m_server.Start());
  std::atomic<bool> stop{false};
  // A separate archive share, with its stop flag left false, picks up the frames the live share
  // left waiting.
  const ShareResult result = ShareArchive(*store, m_station, m_timing, stop, nullptr);
  // A Status tests true when it holds no failure, as the fault checks above rely on.
  EXPECT_TRUE(result.failure) << result.failure.Reason();
  EXPECT_EQ(FormatShareCounts(result.counts), "shared: 6 sent, 0 waiting, 0 refused");
  EXPECT_EQ(m_server.Stored().size(), 6u);
}

// An answer that trying again cannot mend (a wrong URL: 404) ends the share with the answer
// told; its end does not wait for the frames still queued, which stay waiting.
TEST_F(LiveShareTest, AWrongUrlEndsTheShareAndItsEndDoesNotWait) {
  // The extra path makes the server answer 404, which the share does not retry.
  m_station.baseUrl = m_server.BaseUrl() + "/not-the-db";
  const std::string path = m_dir + "/archive.sqlite";
  Status status = Status::Ok();
  auto store = ArchiveStore::Open(path, status);
  ASSERT_TRUE(store) << status.Reason();
  ArchiveWriter writer(*store);
  const testsupport::SimulatedFrames frames = testsupport::SimulateFrames(3, 8);
  // The 100 ms delay keeps the later frames queued while the first request is still being
  // answered.
  m_server.SetDelay(std::chrono::milliseconds(100));
  LiveShare share(m_station, m_timing, path);
  share.Start();
  RecordFanOut out({&share, &writer});
  FrameBuffer buffer;
  out.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  for (std::size_t i = 0; i < 3; ++i) {
    testsupport::LoadTelemetryBytes(frames.Frame(i), buffer);
    testsupport::FeedFrame(out, buffer, Reception{frames.times[i], ""}, SourceKind::kLive);
  }
  out.OnSourceDone(SourceEnd{});
  // Before the end was told that the thread had ended, this waited the whole five minutes.
  const ShareCounts counts = share.Stop(std::chrono::minutes(5));
  EXPECT_EQ(FormatShareCounts(counts), "shared: 0 sent, 3 waiting, 0 refused");
  bool told = false;
  for (const std::string& notice : share.TakeNotices()) {
    told = told || notice.find("SatNOGS DB answered HTTP 404") != std::string::npos;
  }
  EXPECT_TRUE(told);
  // There is exactly one request: after the 404 no queued frame is sent.
  EXPECT_EQ(m_server.Requests().size(), 1u);
}

}  // namespace
}  // namespace kestul::publish
