// kestul-cli --kiss-tcp against small TCP servers of the test's own: labels, flushed CSV
// lines, the capture read back, garbage and cut frames, refused ports, reconnecting and the
// signals that end a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "cli.h"
#include "decode/frame_decoder.h"
#include "export/csv_export.h"
#include "intake/kiss_reader.h"
#include "live_run.h"
#include "live_test_util.h"
#include "load/file_loads.h"
#include "load/live_kiss_reader.h"
#include "support/kiss_bytes.h"

namespace kestul::cli {
namespace {

namespace fs = std::filesystem;
using livetest::Child;
using livetest::CountLines;
using livetest::ReadFile;
using livetest::TestServer;
using livetest::WaitUntil;
using testsupport::KissFrame;
using testsupport::KissLabelFrame;
using Bytes = std::vector<std::uint8_t>;

// A telemetry frame: command byte 0 and 90 bytes that need transpositions.
Bytes Telemetry(unsigned seed) {
  std::mt19937 random(seed);
  Bytes frame(91);
  for (auto& b : frame) b = static_cast<std::uint8_t>(random());
  frame[0] = 0;
  frame[5] = 0xC0;
  frame[6] = 0xDB;
  return frame;
}

std::string CsvLine(const std::string& label, const Bytes& frame) {
  FrameBuffer buffer;
  buffer.LoadFrame(frame.data(), frame.size());
  ChannelValues values{};
  DecodeValues(buffer, values);
  std::string line;
  exporting::AppendCsvRecord(line, label, values, '.');
  return line;
}

std::string Heading() {
  std::string heading;
  exporting::AppendCsvHeading(heading, exporting::CatalogueCaptions());
  return heading;
}

std::uint64_t NowMillis() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    m_dir = fs::temp_directory_path() / ("kestul_live_test_" + std::to_string(device()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
  std::unique_ptr<Child> Start(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--decimal", "."});
    return std::make_unique<Child>(KESTUL_CLI_PATH, args, PathOf("out"), PathOf("err"), -1,
                                   m_dir.string());
  }
  std::string Err() const { return ReadFile(PathOf("err")); }
  bool WaitForLines(const std::string& name, std::size_t lines) const {
    return WaitUntil([&] { return CountLines(ReadFile(PathOf(name))) >= lines; }, 10);
  }
  // The capture read back by the batch decoder.
  std::string ReadBack(const std::string& capture) const {
    Child batch(KESTUL_CLI_PATH, {"--decimal", ".", "-o", "-", PathOf(capture)}, PathOf("back"),
                PathOf("back.err"));
    EXPECT_EQ(batch.Wait(20), 0) << ReadFile(PathOf("back.err"));
    return ReadFile(PathOf("back"));
  }

  fs::path m_dir;
};

// One frame sent a byte at a time, one labelled by the TNC, one by its arrival time; the
// TNC then closes. Every line is flushed as its frame arrives (whatever --threads says), and
// the capture gives the same CSV when read back.
TEST_F(Live, LabelsFlushedLinesAndTheCaptureReadBack) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "-o", "live.csv", "--capture", "live.kss",
                    "--threads", "4"});
  ASSERT_TRUE(server.Accept(10));
  const Bytes first = Telemetry(1);
  const Bytes second = Telemetry(2);
  const Bytes third = Telemetry(3);

  const std::string stamped = KissLabelFrame("2024-05-14 06:31:12") + KissFrame(first);
  for (char byte : stamped) {
    ASSERT_TRUE(server.Send(std::string(1, byte)));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(WaitForLines("live.csv", 2)) << Err();
  EXPECT_EQ(ReadFile(PathOf("live.csv")), Heading() + CsvLine("2024-05-14 06:31:12", first));

  const std::uint64_t before = NowMillis();
  ASSERT_TRUE(server.Send(KissFrame(second)));
  ASSERT_TRUE(WaitForLines("live.csv", 3)) << Err();
  const std::uint64_t after = NowMillis();
  // A TNC timestamp labels only the frame right after it.
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-05-14 06:31:20") + KissFrame(third)));
  ASSERT_TRUE(WaitForLines("live.csv", 4)) << Err();
  server.CloseConnection();
  EXPECT_EQ(cli->Wait(10), 0) << Err();

  const std::string csv = ReadFile(PathOf("live.csv"));
  const std::size_t secondLine = Heading().size() + CsvLine("2024-05-14 06:31:12", first).size();
  const std::string label = csv.substr(secondLine, 19);
  EXPECT_GE(label, UtcLabelFromMillis(before));
  EXPECT_LE(label, UtcLabelFromMillis(after));
  EXPECT_EQ(csv, Heading() + CsvLine("2024-05-14 06:31:12", first) + CsvLine(label, second) +
                     CsvLine("2024-05-14 06:31:20", third));
  EXPECT_EQ(ReadBack("live.kss"), csv);
  EXPECT_NE(Err().find("5 frames, 3 telemetry frames, 3 records"), std::string::npos) << Err();
}

// Noise, a part too long for a frame and frames of other lengths around one telemetry frame;
// SIGINT then ends the run with complete outputs and the summary.
TEST_F(Live, GarbageIsSkippedAndSigintEndsCleanly) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "-o", "-", "--capture", "live.kss"});
  ASSERT_TRUE(server.Accept(10));
  std::mt19937 random(5);
  std::string garbage;
  for (int i = 0; i < 300; ++i) garbage += static_cast<char>(0x20 + random() % 0x60);
  const Bytes frame = Telemetry(9);
  ASSERT_TRUE(server.Send(garbage + "\xC0" + std::string(700, 'x') + "\xC0" + "\x01\x02\xC0" +
                          KissFrame(frame) + "\xDB\xDB\xC0\xC0" + garbage));
  ASSERT_TRUE(WaitForLines("out", 2)) << Err();
  cli->Signal(SIGINT);
  EXPECT_EQ(cli->Wait(10), 0) << Err();
  const std::string csv = ReadFile(PathOf("out"));
  ASSERT_EQ(CountLines(csv), 2u);
  EXPECT_EQ(csv.substr(Heading().size() + 19), CsvLine("", frame));
  EXPECT_EQ(ReadBack("live.kss"), csv);
  // garbage, 700 x, 01 02, the frame, DB DB.
  EXPECT_NE(Err().find("5 frames, 1 telemetry frames, 1 records"), std::string::npos) << Err();
  EXPECT_NE(Err().find("skipped 1: 1 frames longer than 513 bytes"), std::string::npos) << Err();
}

// A TNC that goes in the middle of a frame: the frames before it count, the cut one does not.
TEST_F(Live, ServerClosingMidFrameEndsTheRun) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "-o", "live.csv", "--capture", "live.kss"});
  ASSERT_TRUE(server.Accept(10));
  const std::string cut = KissFrame(Telemetry(4));
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-01-01 00:00:00") + KissFrame(Telemetry(3)) +
                          cut.substr(0, cut.size() / 2)));
  ASSERT_TRUE(WaitForLines("live.csv", 2));
  server.CloseConnection();
  EXPECT_EQ(cli->Wait(10), 0) << Err();
  EXPECT_EQ(ReadFile(PathOf("live.csv")), Heading() + CsvLine("2024-01-01 00:00:00", Telemetry(3)));
  EXPECT_EQ(ReadBack("live.kss"), ReadFile(PathOf("live.csv")));
  EXPECT_NE(Err().find("closed the connection"), std::string::npos) << Err();
}

TEST_F(Live, RefusedPortIsExitOneWithTheReason) {
  int port = 0;
  {
    TestServer closed;  // a port that was free a moment ago and has nobody listening now
    port = closed.Port();
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto cli = Start({"--kiss-tcp", address, "-o", "live.csv"});
  EXPECT_EQ(cli->Wait(20), 1);
  EXPECT_NE(Err().find("cannot connect to " + address + ": Connection refused"), std::string::npos)
      << Err();
}

// With --reconnect a closed connection is followed by a new one; SIGTERM ends the run.
TEST_F(Live, ReconnectsUntilStopped) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "-o", "live.csv", "--reconnect"});
  ASSERT_TRUE(server.Accept(10));
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-01-01 00:00:01") + KissFrame(Telemetry(1))));
  ASSERT_TRUE(WaitForLines("live.csv", 2));
  server.CloseConnection();
  ASSERT_TRUE(server.Accept(kReconnectSeconds + 10)) << Err();
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-01-01 00:00:02") + KissFrame(Telemetry(2))));
  ASSERT_TRUE(WaitForLines("live.csv", 3));
  cli->Signal(SIGTERM);
  EXPECT_EQ(cli->Wait(10), 0) << Err();
  EXPECT_EQ(ReadFile(PathOf("live.csv")), Heading() + CsvLine("2024-01-01 00:00:01", Telemetry(1)) +
                                              CsvLine("2024-01-01 00:00:02", Telemetry(2)));
  const std::string err = Err();
  EXPECT_NE(err.find("connecting again in"), std::string::npos) << err;
  EXPECT_NE(err.find("4 frames, 2 telemetry frames, 2 records"), std::string::npos) << err;
}

// With --archive every live frame is in the archive as soon as it has come, while the
// connection is still open, and the run tells what was new.
TEST_F(Live, ArchivesEachFrameAsItArrives) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "--archive=live.sqlite"});
  ASSERT_TRUE(server.Accept(10));
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-05-14 06:31:12") + KissFrame(Telemetry(1))));
  const auto archivedFrames = [&] {
    Status status = Status::Ok();
    const auto store = ArchiveStore::Open(PathOf("live.sqlite"), status);
    ArchiveInfo info;
    return store && store->Info(info).IsOk() ? info.frames : std::int64_t{-1};
  };
  EXPECT_TRUE(WaitUntil([&] { return archivedFrames() == 1; }, 10)) << Err();
  server.CloseConnection();
  EXPECT_EQ(cli->Wait(10), 0) << Err();
  EXPECT_NE(Err().find("frames new: 1, already in the archive: 0"), std::string::npos) << Err();
}

// A run changes no output before its first record: a refused connection leaves an old file
// that is no CSV export as it was (the run is refused before connecting), and makes no new
// file; the capture and the CSV export may not reach one file under two names.
TEST_F(Live, OutputsAreLeftAsTheyWereUntilARecordComes) {
  int port = 0;
  {
    TestServer closed;
    port = closed.Port();
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  std::ofstream(PathOf("old.csv"), std::ios::binary) << "OLD\r\n";
  std::ofstream(PathOf("heading.csv"), std::ios::binary) << Heading();
  fs::create_symlink("same.csv", PathOf("link.csv"));
  fs::create_directory(PathOf("sub"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string told;
  };
  const std::vector<Case> cases = {
      {{"-o", "old.csv"}, 2, "old.csv is not a CSV export of this program"},
      {{"-o", "new.csv", "--capture", "new.kss"}, 1, "Connection refused"},
      {{"-o", "heading.csv"}, 1, "Connection refused"},
      {{"-o", "same.csv", "--capture", "./link.csv"}, 2, "cannot both go to"},
      {{"-o", "same.csv", "--capture", "sub/../same.csv"}, 2, "cannot both go to"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--kiss-tcp", address};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Start(args)->Wait(20), c.status) << c.args[1];
    EXPECT_NE(Err().find(c.told), std::string::npos) << Err();
  }
  EXPECT_EQ(ReadFile(PathOf("old.csv")), "OLD\r\n");
  EXPECT_EQ(ReadFile(PathOf("heading.csv")), Heading());
  for (const char* made : {"new.csv", "new.kss", "same.csv"}) {
    EXPECT_FALSE(fs::exists(PathOf(made))) << made;
  }
}

// An export of an earlier run is appended to without a second heading; one whose last line
// was cut off gets a line end first.
TEST_F(Live, AnEarlierExportIsAppendedTo) {
  const std::string earlier = Heading() + CsvLine("2024-01-01 00:00:00", Telemetry(7));
  for (const std::string& before : {earlier, earlier + "2024-01-01 00:00:0"}) {
    std::ofstream(PathOf("live.csv"), std::ios::binary | std::ios::trunc) << before;
    TestServer server;
    auto cli = Start({"--kiss-tcp", server.Address(), "-o", "live.csv"});
    ASSERT_TRUE(server.Accept(10));
    ASSERT_TRUE(server.Send(KissLabelFrame("2024-01-01 00:00:01") + KissFrame(Telemetry(8))));
    const std::string cut = before == earlier ? "" : "2024-01-01 00:00:0\r\n";
    const std::string expected = earlier + cut + CsvLine("2024-01-01 00:00:01", Telemetry(8));
    WaitUntil([&] { return ReadFile(PathOf("live.csv")).size() >= expected.size(); }, 10);
    server.CloseConnection();
    EXPECT_EQ(cli->Wait(10), 0) << Err();
    EXPECT_EQ(ReadFile(PathOf("live.csv")), expected);
  }
}

// Parts too long to be a frame, one larger than a read, arrive in pieces among telemetry
// frames; the capture holds each of them whole, and reads back with the same records and
// the same count of parts too long.
TEST_F(Live, PartsTooLongAreWrittenThroughToTheCapture) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "-o", "live.csv", "--capture", "live.kss"});
  ASSERT_TRUE(server.Accept(10));
  std::mt19937 random(11);
  std::vector<Bytes> longParts;
  for (std::size_t size : {std::size_t{514}, std::size_t{2000}, std::size_t{200000}}) {
    Bytes part(size);
    for (auto& b : part) b = static_cast<std::uint8_t>(random());
    longParts.push_back(part);
  }
  const std::string stream = KissLabelFrame("2024-02-02 02:02:02") + KissFrame(longParts[0]) +
                             KissFrame(Telemetry(1)) + KissFrame(longParts[1]) +
                             KissFrame(Telemetry(2)) + KissFrame(longParts[2]) +
                             KissFrame(Telemetry(3));
  for (std::size_t at = 0; at < stream.size(); at += 700) {
    ASSERT_TRUE(server.Send(stream.substr(at, 700)));
  }
  ASSERT_TRUE(WaitForLines("live.csv", 4)) << Err();
  server.CloseConnection();
  EXPECT_EQ(cli->Wait(10), 0) << Err();
  const std::string capture = ReadFile(PathOf("live.kss"));
  for (const Bytes& part : longParts) {
    EXPECT_NE(capture.find(KissFrame(part)), std::string::npos) << part.size();
  }
  EXPECT_EQ(ReadBack("live.kss"), ReadFile(PathOf("live.csv")));
  EXPECT_NE(ReadFile(PathOf("back.err")).find("3 frames longer than 513 bytes"), std::string::npos)
      << ReadFile(PathOf("back.err"));
  EXPECT_NE(Err().find("3 frames longer than 513 bytes"), std::string::npos) << Err();
}

TEST_F(Live, AResetIsToldAsAReset) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "-o", "live.csv"});
  ASSERT_TRUE(server.Accept(10));
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-01-01 00:00:01") + KissFrame(Telemetry(1))));
  ASSERT_TRUE(WaitForLines("live.csv", 2)) << Err();
  server.ResetConnection();
  EXPECT_EQ(cli->Wait(10), 1) << Err();
  EXPECT_NE(Err().find(server.Address() + " reset the connection"), std::string::npos) << Err();
  EXPECT_EQ(Err().find("closed the connection"), std::string::npos) << Err();
}

// A network namespace of the test's own, joined to ours by a veth pair: the TNC listens on
// our side, kestul-cli runs inside, where a firewall rule can drop everything from the TNC.
class TestNamespace {
 public:
  TestNamespace() {
    const std::string id = std::to_string(getpid());
    m_name = "kestul_test_" + id;
    m_veth = "kt" + id;
    const std::string net = "10.213." + std::to_string(getpid() % 250 + 1) + ".";
    m_tncAddress = net + "1";
    if (Run("ip netns add " + m_name) != 0) return;
    m_made = true;
    m_ready = Run("ip link add " + m_veth + "a type veth peer name " + m_veth + "b netns " +
                  m_name) == 0 &&
              Run("ip addr add " + m_tncAddress + "/30 dev " + m_veth + "a") == 0 &&
              Run("ip link set " + m_veth + "a up") == 0 &&
              Run("ip -n " + m_name + " addr add " + net + "2/30 dev " + m_veth + "b") == 0 &&
              Run("ip -n " + m_name + " link set " + m_veth + "b up") == 0 &&
              Run("ip -n " + m_name + " link set lo up") == 0;
  }
  ~TestNamespace() {
    if (m_made) Run("ip netns del " + m_name);  // takes the veth pair with it
  }
  TestNamespace(const TestNamespace&) = delete;
  TestNamespace& operator=(const TestNamespace&) = delete;

  bool Ready() const { return m_ready; }
  const std::string& Name() const { return m_name; }
  const std::string& TncAddress() const { return m_tncAddress; }
  bool DropFromTnc(bool drop) const {
    const std::string nft = "ip netns exec " + m_name + " nft ";
    if (!drop) return Run(nft + "delete table inet kestul_test") == 0;
    return Run(nft + "add table inet kestul_test") == 0 &&
           Run(nft + "'add chain inet kestul_test input { type filter hook input priority 0; }'") ==
               0 &&
           Run(nft + "add rule inet kestul_test input ip saddr " + m_tncAddress + " drop") == 0;
  }
  static int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
  }

 private:
  std::string m_name;
  std::string m_veth;
  std::string m_tncAddress;
  bool m_made = false;
  bool m_ready = false;
};

// The TNC's host goes without a word in the middle of a pass: its packets are dropped. The
// silence is told, keepalive (made short here through KESTUL_KEEPALIVE_SECONDS) finds the
// link dead, and --reconnect connects again once the TNC can be reached.
TEST_F(Live, AVanishedTncIsNoticedAndReconnected) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  TestNamespace ns;
  if (!ns.Ready()) GTEST_SKIP() << "network namespaces with a veth pair cannot be made here";
  ASSERT_EQ(TestNamespace::Run("command -v nft"), 0) << "nft (nftables) is needed";
  TestServer server(ns.TncAddress());
  ASSERT_TRUE(server.Bound());
  const char* ipTool = fs::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip";
  Child cli(
      ipTool,
      {"netns", "exec", ns.Name(), "/usr/bin/env", "KESTUL_KEEPALIVE_SECONDS=1", KESTUL_CLI_PATH,
       "--decimal", ".", "--kiss-tcp", server.Address(), "-o", "live.csv", "--reconnect"},
      PathOf("out"), PathOf("err"), -1, m_dir.string());
  ASSERT_TRUE(server.Accept(30)) << Err();
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-01-01 00:00:01") + KissFrame(Telemetry(1))));
  ASSERT_TRUE(WaitUntil([&] { return CountLines(ReadFile(PathOf("live.csv"))) >= 2; }, 30))
      << Err();

  ASSERT_TRUE(ns.DropFromTnc(true));
  const bool lost = WaitUntil([&] { return Err().find("lost:") != std::string::npos; }, 60);
  ASSERT_TRUE(ns.DropFromTnc(false));
  ASSERT_TRUE(lost) << Err();
  EXPECT_NE(Err().find(server.Address() + ": no data for 2 s"), std::string::npos) << Err();

  ASSERT_TRUE(server.Accept(60)) << Err();
  ASSERT_TRUE(server.Send(KissLabelFrame("2024-01-01 00:00:02") + KissFrame(Telemetry(2))));
  ASSERT_TRUE(WaitUntil([&] { return CountLines(ReadFile(PathOf("live.csv"))) >= 3; }, 30))
      << Err();
  cli.Signal(SIGTERM);
  EXPECT_EQ(cli.Wait(30), 0) << Err();
  EXPECT_EQ(ReadFile(PathOf("live.csv")), Heading() + CsvLine("2024-01-01 00:00:01", Telemetry(1)) +
                                              CsvLine("2024-01-01 00:00:02", Telemetry(2)));
}

TEST(LiveOptions, UsageErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {"--kiss-tcp", "localhost"},
      {"--kiss-tcp", "localhost:0"},
      {"--kiss-tcp", "localhost:65536"},
      {"--kiss-tcp", "::1:8001"},
      {"--kiss-tcp", "localhost:8001", "a.kss"},
      {"--kiss-tcp", "localhost:8001", "--report", "1"},
      {"--kiss-tcp", "localhost:8001", "-o", "x.csv", "--capture", "x.csv"},
      {"--capture", "x.kss", "a.kss"},
  };
  for (const auto& args : bad) {
    EXPECT_FALSE(ParseArguments(args).error.empty()) << args[1];
  }
  const ParseResult good =
      ParseArguments({"--kiss-tcp", "[::1]:8001", "-o", "-", "--capture", "c.kss", "--reconnect"});
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.options.kissTcp, "[::1]:8001");
  std::string host;
  std::string port;
  ASSERT_TRUE(ParseHostPort("[::1]:8001", host, port));
  EXPECT_EQ(host, "::1");
  EXPECT_EQ(port, "8001");
}

}  // namespace
}  // namespace kestul::cli
