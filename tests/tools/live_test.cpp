// kestul-cli --kiss-tcp against small TCP servers of the test's own: labels, flushed CSV
// lines, the capture read back, garbage and cut frames, refused ports, reconnecting and the
// signals that end a run.
#include <gtest/gtest.h>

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
// TNC then closes. Every line is flushed as its frame arrives, and the capture gives the
// same CSV when read back.
TEST_F(Live, LabelsFlushedLinesAndTheCaptureReadBack) {
  TestServer server;
  auto cli = Start({"--kiss-tcp", server.Address(), "-o", "live.csv", "--capture", "live.kss"});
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
