// kestul-cli with the SatNOGS DB, the real program against the stand-in server of
// tests/support on 127.0.0.1: what a submission carries, every frame sent once across faults,
// outages and a restart, refusals set aside, throttling honoured, a fetch of several pages into
// the archive equal to a SatNOGS export of the same frames, nothing sent back that SatNOGS
// brought, and the token never in any output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/reception.h"
#include "live_test_util.h"
#include "support/archive_import.h"
#include "support/kiss_bytes.h"
#include "support/satnogs_standin.h"

namespace kestul::cli {
namespace {

namespace fs = std::filesystem;
using livetest::ReadFile;
using testsupport::SatnogsStandin;

constexpr std::int64_t kFirstMillis = 1759424400000;  // 2025-10-02 17:00:00 UTC
constexpr int kNorad = 99901;
constexpr char kToken[] = "tok-Zq81-secret-7f3a";

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliSatnogs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    m_dir = fs::temp_directory_path() / ("kestul_cli_satnogs_" + std::to_string(device()));
    fs::create_directories(m_dir / "config");
    // No conf.ini, credentials or archive of the user's, in this process and the programs it
    // starts.
    setenv("XDG_CONFIG_HOME", PathOf("config").c_str(), 1);
    setenv("XDG_DATA_HOME", PathOf("data").c_str(), 1);
    unsetenv("KESTUL_SATNOGS_TOKEN");
    m_frames = testsupport::SimulateFrames(60, 11);
    ASSERT_TRUE(m_server.Start());
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  // Frame i's time: ten seconds apart.
  static std::int64_t TimeOf(std::size_t i) {
    return kFirstMillis + static_cast<std::int64_t>(i) * 10000;
  }
  std::string FrameHex(std::size_t i) const { return Hex(m_frames.Frame(i), 90); }

  // A KISS capture of frames [first, last), each labelled with its time.
  std::string WriteCapture(const std::string& name, std::size_t first, std::size_t last) const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = first; i < last; ++i) {
      std::string frame(1, '\0');
      frame.append(reinterpret_cast<const char*>(m_frames.Frame(i)), 90);
      entries.emplace_back(UtcLabelFromMillis(static_cast<std::uint64_t>(TimeOf(i))), frame);
    }
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << testsupport::KissCapture(entries);
    return path;
  }

  // The program with a settings folder of the test's own (no conf.ini of the user's) and
  // `environment` before it (NAME=value ...).
  RunResult Run(const std::vector<std::string>& args, const std::string& environment = "") const {
    std::string command = "cd " + Quote(m_dir.string()) +
                          " && XDG_CONFIG_HOME=" + Quote(PathOf("config")) +
                          " KESTUL_SATNOGS_TOKEN= " + environment + " " + Quote(KESTUL_CLI_PATH);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(PathOf(".out")) + " 2>" + Quote(PathOf(".err"));
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(PathOf(".out"));
    result.err = ReadFile(PathOf(".err"));
    return result;
  }

  // --share of the archive with the test's station, at no rate limit unless told.
  RunResult Share(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--share",
                                     "--archive",
                                     PathOf("a.sqlite"),
                                     "--callsign",
                                     "DL1 ABC",
                                     "--lat",
                                     "-33.9",
                                     "--lon",
                                     "-5.6",
                                     "--norad",
                                     std::to_string(kNorad),
                                     "--satnogs-url",
                                     m_server.BaseUrl()};
    bool rate = false;
    for (const std::string& m : more) rate = rate || m == "--share-rate";
    if (!rate) args.insert(args.end(), {"--share-rate", "0"});
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  // The archive filled with frames [first, last) read from a capture.
  void Archive(std::size_t first, std::size_t last) {
    const std::string capture = WriteCapture("pass.kss", first, last);
    const RunResult r = Run({"--archive", PathOf("a.sqlite"), capture});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // How many times the server stored each frame (by its hex).
  std::map<std::string, int> StoredFrames() const {
    std::map<std::string, int> count;
    for (const auto& fields : m_server.Stored()) ++count[fields.at("frame")];
    return count;
  }
  void ExpectEachStoredOnce(std::size_t first, std::size_t last) const {
    const std::map<std::string, int> stored = StoredFrames();
    EXPECT_EQ(stored.size(), last - first);
    for (std::size_t i = first; i < last; ++i) {
      const auto it = stored.find(FrameHex(i));
      EXPECT_TRUE(it != stored.end() && it->second == 1) << "frame " << i;
    }
  }

  fs::path m_dir;
  testsupport::SimulatedFrames m_frames;
  SatnogsStandin m_server;
};

// What a submission carries: the frame as received without its command byte in upper-case
// hex, the time with its milliseconds, the position with S and W, the callsign with its space
// encoded, and the NORAD ID; the connection is kept from frame to frame.
TEST_F(CliSatnogs, ASubmissionCarriesTheFrameTimeAndStationEncoded) {
  Archive(0, 3);
  const RunResult r = Share();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("shared: 3 sent, 0 waiting, 0 refused"), std::string::npos) << r.err;
  const auto stored = m_server.Stored();
  ASSERT_EQ(stored.size(), 3u);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& f = stored[i];
    EXPECT_EQ(f.at("frame"), FrameHex(i)) << "oldest first, without the command byte";
    EXPECT_EQ(f.at("frame").size(), 180u);
    EXPECT_EQ(
        f.at("timestamp"),
        "2025-10-02T17:00:" + (i == 0 ? std::string("00") : std::to_string(i * 10)) + ".000Z");
    EXPECT_EQ(f.at("noradID"), std::to_string(kNorad));
    EXPECT_EQ(f.at("source"), "DL1 ABC");
    EXPECT_EQ(f.at("latitude"), "33.90S");
    EXPECT_EQ(f.at("longitude"), "5.60W");
    EXPECT_EQ(f.at("locator"), "longLat");
    EXPECT_EQ(f.at("version").rfind("kestul ", 0), 0u);
  }
  EXPECT_NE(m_server.StoredBodies()[0].find("source=DL1%20ABC&"), std::string::npos);
  EXPECT_EQ(m_server.Connections(), 1);
}

// A live connection with --share: each frame received is sent as it arrives (into the
// default archive when none is named), and the run ends with what was shared.
TEST_F(CliSatnogs, ALiveRunSharesEachFrameAsItArrives) {
  livetest::TestServer tnc;
  ASSERT_TRUE(tnc.Bound());
  m_server.FailEvery(4);
  const std::vector<std::string> args = {"--kiss-tcp",
                                         tnc.Address(),
                                         "--share",
                                         "--callsign",
                                         "DL1ABC",
                                         "--lat",
                                         "48.1",
                                         "--lon",
                                         "11.6",
                                         "--norad",
                                         std::to_string(kNorad),
                                         "--satnogs-url",
                                         m_server.BaseUrl(),
                                         "--share-rate",
                                         "0",
                                         "-o",
                                         PathOf("live.csv")};
  livetest::Child child(KESTUL_CLI_PATH, args, PathOf("live.out"), PathOf("live.err"));
  ASSERT_TRUE(tnc.Accept(10));
  WriteCapture("live.kss", 0, 8);
  ASSERT_TRUE(tnc.Send(ReadFile(PathOf("live.kss"))));
  ASSERT_TRUE(livetest::WaitUntil([&] { return m_server.Stored().size() >= 8; }, 20))
      << ReadFile(PathOf("live.err"));
  tnc.CloseConnection();
  EXPECT_EQ(child.Wait(30), 0) << ReadFile(PathOf("live.err"));
  const std::string err = ReadFile(PathOf("live.err"));
  EXPECT_NE(err.find("shared: 8 sent, 0 waiting, 0 refused"), std::string::npos) << err;
  EXPECT_NE(err.find("frames new: 8"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(PathOf("data/kestul/archive.sqlite")));
  ExpectEachStoredOnce(0, 8);
}

// A server that fails every third request, then an outage, then a stop of the program in the
// middle of its run: in the end every frame is on the server exactly once, and a last run
// sends nothing.
TEST_F(CliSatnogs, EveryFrameIsSentOnceAcrossFaultsOutagesAndARestart) {
  Archive(0, 30);
  // The server away: nothing sent, everything waits; the run gives up after --retry-for.
  m_server.Stop();
  RunResult r = Share({"--retry-for", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("shared: 0 sent, 30 waiting, 0 refused"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frames wait and are tried again"), std::string::npos) << r.err;

  // Back, failing every third request and dropping a connection: the program is stopped
  // (Ctrl-C) while it sends at 10 frames a second ...
  ASSERT_TRUE(m_server.Start());
  m_server.FailEvery(3);
  m_server.DropNext(1);
  {
    const std::vector<std::string> args = {"--share",
                                           "--archive",
                                           PathOf("a.sqlite"),
                                           "--callsign",
                                           "DL1ABC",
                                           "--locator",
                                           "JN58td",
                                           "--norad",
                                           std::to_string(kNorad),
                                           "--satnogs-url",
                                           m_server.BaseUrl(),
                                           "--share-rate",
                                           "10"};
    livetest::Child child(KESTUL_CLI_PATH, args, PathOf("child.out"), PathOf("child.err"));
    ASSERT_TRUE(livetest::WaitUntil([&] { return m_server.Stored().size() >= 5; }, 20));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(20), 1);
    EXPECT_NE(ReadFile(PathOf("child.err")).find(" waiting, 0 refused"), std::string::npos);
  }
  const std::size_t before = m_server.Stored().size();
  EXPECT_LT(before, 30u);
  // ... and started again: it sends the rest.
  r = Share();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("shared: " + std::to_string(30 - before) + " sent, 0 waiting, 0 refused"),
            std::string::npos)
      << r.err;
  ExpectEachStoredOnce(0, 30);

  const std::size_t requests = m_server.Requests().size();
  r = Share();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("shared: 0 sent, 0 waiting, 0 refused"), std::string::npos) << r.err;
  EXPECT_EQ(m_server.Requests().size(), requests);
  // The archive keeps each frame's state: sent, with its tries.
  EXPECT_EQ(m_server.Stored().size(), 30u);
}

// A frame the server refuses (400) is set aside with the server's message, told once, and
// never offered again; the others go on. Throttling (429) is waited out as Retry-After says.
TEST_F(CliSatnogs, RefusedFramesAreSetAsideAndThrottlingIsHonoured) {
  Archive(0, 10);
  m_server.RefuseFrame(FrameHex(4));
  m_server.ThrottleAfter(3, 1);
  RunResult r = Share();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("shared: 9 sent, 0 waiting, 1 refused"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("SatNOGS DB refused the frame of 2025-10-02T17:00:40.000Z: HTTP 400 "
                       "{\"frame\": [\"Frame refused by the test.\"]}"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(m_server.TooEarly(), 0) << "a request came back before Retry-After had passed";
  int throttled = 0;
  for (const auto& request : m_server.Requests()) throttled += request.status == 429 ? 1 : 0;
  EXPECT_GE(throttled, 2);
  std::map<std::string, int> stored = StoredFrames();
  EXPECT_EQ(stored.size(), 9u);
  EXPECT_EQ(stored.count(FrameHex(4)), 0u);
  for (const auto& [hex, times] : stored) EXPECT_EQ(times, 1) << hex;

  const std::size_t requests = m_server.Requests().size();
  m_server.ThrottleAfter(0, 0);
  r = Share();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("shared: 0 sent, 0 waiting, 0 refused"), std::string::npos) << r.err;
  EXPECT_EQ(m_server.Requests().size(), requests) << "the refused frame is not offered again";
}

// A fetch of three pages and more stores every frame the server holds in the range, with its
// observer as the station; the range exported from the archive is the CSV that a SatNOGS
// export of the same frames gives; fetching again stores nothing twice; and nothing fetched
// is ever sent back. The token reaches the server and no output.
TEST_F(CliSatnogs, AFetchOfSeveralPagesEqualsTheExportAndIsNeverSentBack) {
  std::vector<testsupport::StandinFrame> held;
  std::string exportLines;  // newest first, as SatNOGS exports are
  for (std::size_t i = 0; i < 60; ++i) {
    const std::int64_t t = TimeOf(i) + (i % 2 == 1 ? 250 : 0);
    std::string iso = UtcLabelFromMillis(static_cast<std::uint64_t>(TimeOf(i)));
    iso[10] = 'T';
    held.push_back({FrameHex(i), iso + (t % 1000 != 0 ? ".250000Z" : "Z"),
                    "OBS" + std::to_string(i % 3) + "-JN58", static_cast<int>(i % 3)});
    exportLines = UtcLabelFromMillis(static_cast<std::uint64_t>(TimeOf(i))) + "|" + FrameHex(i) +
                  "||OBS" + std::to_string(i % 3) + "-JN58\n" + exportLines;
  }
  // A frame of another length and one outside the range are left aside.
  held.push_back({"C0FFEE", "2025-10-02T17:05:01Z", "OBS9-JN58", 9});
  held.push_back({FrameHex(0), "2025-10-03T00:00:00Z", "OBS9-JN58", 9});
  m_server.SetFrames(kNorad, held);
  m_server.SetToken(kToken);
  m_server.ThrottleAfter(2, 1);

  const std::vector<std::string> fetch = {
      "--fetch-satnogs",      "--archive",     PathOf("f.sqlite"),   "--norad",
      std::to_string(kNorad), "--satnogs-url", m_server.BaseUrl(),   "--from",
      "2025-10-02 17:00:00",  "--to",          "2025-10-02 17:09:50"};
  const std::string env = std::string("KESTUL_SATNOGS_TOKEN=") + kToken;
  RunResult r = Run(fetch, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("SatNOGS DB: 3 pages, 61 frames, 60 telemetry frames, 1 other frames"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("frames new: 60, already in the archive: 0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("reached 2025-10-02 17:00:00 UTC"), std::string::npos) << r.err;
  EXPECT_EQ(m_server.TooEarly(), 0);
  for (const auto& request : m_server.Requests()) {
    EXPECT_EQ(request.authorization, std::string("Token ") + kToken);
  }
  EXPECT_EQ(r.out.find(kToken) + r.err.find(kToken), 2 * std::string::npos);

  // The archive's range as CSV against the export of the same frames read as a file.
  std::ofstream(PathOf("export.csv")) << exportLines;
  const RunResult fromExport = Run({PathOf("export.csv"), "--decimal", ".", "-o", "b.csv"});
  ASSERT_EQ(fromExport.exitCode, 0) << fromExport.err;
  const RunResult fromArchive =
      Run({"--archive", PathOf("f.sqlite"), "--from", "2025-10-02 17:00:00", "--to",
           "2025-10-02 17:09:50", "--decimal", ".", "-o", "a.csv"});
  ASSERT_EQ(fromArchive.exitCode, 0) << fromArchive.err;
  EXPECT_EQ(livetest::CountLines(ReadFile(PathOf("a.csv"))), 61u);
  EXPECT_EQ(ReadFile(PathOf("a.csv")), ReadFile(PathOf("b.csv")));

  m_server.ThrottleAfter(0, 0);
  r = Run(fetch, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("frames new: 0, already in the archive: 60"), std::string::npos) << r.err;

  // Frames that only SatNOGS brought are not offered back.
  r = Run({"--share", "--archive", PathOf("f.sqlite"), "--callsign", "DL1ABC", "--lat", "48.1",
           "--lon", "12.34", "--norad", std::to_string(kNorad), "--satnogs-url",
           m_server.BaseUrl()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("shared: 0 sent, 0 waiting, 0 refused"), std::string::npos) << r.err;
  EXPECT_TRUE(m_server.Stored().empty());
}

// The token comes from the environment or the credentials file, never from the command line,
// and is never told, not even when the server refuses it.
TEST_F(CliSatnogs, TheTokenIsReadFromTheEnvironmentOrTheFileAndNeverTold) {
  m_server.SetFrames(kNorad, {});
  m_server.SetToken(kToken);
  const std::vector<std::string> fetch = {
      "--fetch-satnogs",      "--archive",     PathOf("f.sqlite"), "--norad",
      std::to_string(kNorad), "--satnogs-url", m_server.BaseUrl(), "--from",
      "2025-10-02",           "--to",          "2025-10-02"};
  std::ofstream(PathOf("creds")) << "# SatNOGS\nKESTUL_SATNOGS_TOKEN=" << kToken << "\n";
  fs::create_directories(PathOf("config/kestul"));
  const std::string own = PathOf("config/kestul/credentials");
  const struct {
    std::vector<std::string> more;
    std::string environment;
    bool ownFile;  // the user's own credentials file beside conf.ini
    int exitCode;
    std::string told;
  } cases[] = {
      {{},
       std::string("KESTUL_SATNOGS_TOKEN=") + kToken + "x",
       false,
       1,
       "refused the token (HTTP 401"},
      {{}, std::string("KESTUL_SATNOGS_TOKEN=") + kToken, false, 0, "frames new: 0"},
      {{"--credentials", PathOf("creds")}, "", false, 0, "frames new: 0"},
      {{}, "", true, 0, "frames new: 0"},
      {{"--credentials", PathOf("missing")}, "", false, 2, "cannot read credentials"},
  };
  for (const auto& c : cases) {
    fs::remove(own);
    if (c.ownFile) std::ofstream(own) << "KESTUL_SATNOGS_TOKEN=" << kToken << "\n";
    std::vector<std::string> args = fetch;
    args.insert(args.end(), c.more.begin(), c.more.end());
    const RunResult r = Run(args, c.environment);
    SCOPED_TRACE(c.told);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kToken), std::string::npos);
    EXPECT_EQ(r.err.find(kToken), std::string::npos);
  }
  fs::remove(own);
  const RunResult none = Run(fetch);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no SatNOGS DB token"), std::string::npos) << none.err;
}

// The settings: conf.ini gives what the command line does not; nothing is sent without a
// NORAD ID; options that do not fit are usage errors.
TEST_F(CliSatnogs, SettingsComeFromTheCommandLineOverConfIniAndAreChecked) {
  Archive(0, 2);
  const std::string archive = PathOf("a.sqlite");
  const struct {
    std::vector<std::string> args;
    std::string told;
  } refused[] = {
      {{"--share", "--archive", archive, "--callsign", "X", "--lat", "1", "--lon", "2"},
       "no NORAD ID of the satellite: give --norad or NORAD_ID in conf.ini"},
      {{"--share", "--archive", archive, "--norad", "5", "--lat", "1", "--lon", "2"},
       "no callsign of the station"},
      {{"--share", "--archive", archive, "--norad", "5", "--callsign", "X"},
       "no position of the station"},
      {{"--share", "--archive", archive, "--norad", "5", "--callsign", "X", "--lat", "95", "--lon",
        "2"},
       "--lat: \"95\" is not a latitude from -90 to 90"},
      {{"--share", "--archive", archive, "--norad", "5", "--callsign", "X", "--locator", "ZZ99"},
       "--locator: \"ZZ99\" is not a Maidenhead locator"},
      {{"--share", "--archive", archive, "--norad", "5", "--callsign", "X", "--locator", "JN58",
        "--satnogs-url", "http://user:pw@127.0.0.1:1"},
       "may not hold credentials"},
      {{"--fetch-satnogs", "--norad", "5", "--from", "2025-10-02"}, "needs --from and --to"},
      {{"--callsign", "X", archive}, "go with --share or --fetch-satnogs"},
      {{"--share", "--archive", archive, "--norad", "5", "-o", "x.csv"}, "takes only --archive"},
  };
  for (const auto& c : refused) {
    const RunResult r = Run(c.args);
    SCOPED_TRACE(c.told);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
  }
  EXPECT_TRUE(m_server.Requests().empty());

  fs::create_directories(PathOf("config/kestul"));
  std::ofstream(PathOf("config/kestul/conf.ini"))
      << "CALLSIGN = OK1XYZ\nLOCATOR = JN79\nNORAD_ID = " << kNorad
      << "\nSATNOGS_URL = " << m_server.BaseUrl() << "/\nLATITUDE = 10\nLONGITUDE = -20\n";
  const RunResult r = Run({"--share", "--archive", archive, "--callsign", "OK2ABC"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto stored = m_server.Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].at("source"), "OK2ABC");
  EXPECT_EQ(stored[0].at("latitude"), "10.00N");
  EXPECT_EQ(stored[0].at("longitude"), "20.00W");
}

}  // namespace
}  // namespace kestul::cli
