// kestul-cli --kiss-tcp publishing a pass live: a local TNC server feeds the program, which
// posts to a real influxd and publishes to a real mosquitto, both started by the test on
// 127.0.0.1. Whatever reaches the servers is compared with the program's own --jsonl export
// of the same pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_test_util.h"
#include "servers.h"
#include "support/kiss_bytes.h"

namespace kestul::cli {
namespace {

using namespace std::chrono_literals;
using livetest::Child;
using livetest::ReadFile;
using livetest::TestServer;
using livetest::WaitUntil;

constexpr int kRecords = 240;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Timestamp and telemetry frame pairs of a pass, one record a second.
std::vector<std::string> PassRecords() {
  std::mt19937 random(19);
  std::vector<std::string> records;
  for (int i = 0; i < kRecords; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "2024-05-14 06:%02d:%02d", 31 + i / 60, i % 60);
    std::string payload(91, '\0');
    for (std::size_t b = 1; b < payload.size(); ++b) payload[b] = static_cast<char>(random());
    records.push_back(testsupport::KissLabelFrame(label) + testsupport::KissFrame(payload));
  }
  return records;
}

std::string Joined(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += parts[i];
  return text;
}

// The number after `"key":` in a JSON line.
double JsonNumber(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? -1e300
                                 : std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

class LivePublish : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return m_folder.Path() + "/" + name; }

  // Starts the program against the TNC server with `args` added; it writes its JSON Lines
  // export to pass.jsonl.
  void StartProgram(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--kiss-tcp", m_tnc.Address(), "--jsonl", PathOf("pass.jsonl")};
    all.insert(all.end(), args.begin(), args.end());
    m_program = std::make_unique<Child>(KESTUL_CLI_PATH, all, PathOf("out.txt"), PathOf("err.txt"));
    ASSERT_TRUE(m_tnc.Accept(10)) << ReadFile(PathOf("err.txt"));
  }
  // Ends the pass: the TNC closes, the program ends by itself.
  void EndPass() {
    m_tnc.CloseConnection();
    EXPECT_EQ(m_program->Wait(60), 0) << ReadFile(PathOf("err.txt"));
  }

  testsupport::TempFolder m_folder;
  TestServer m_tnc;
  std::unique_ptr<Child> m_program;
};

// InfluxDB goes away in the middle of the pass and comes back: every record is in the database
// with its values and types, the whole-number channels as integers.
TEST_F(LivePublish, EveryRecordReachesInfluxDbAcrossAnOutage) {
  testsupport::InfluxServer influx;
  ASSERT_TRUE(influx.Start()) << "influxd did not start; see " << influx.Folder();
  ASSERT_TRUE(influx.CreateDatabase("kestul"));
  const auto count = [&influx] {
    const auto rows =
        testsupport::CsvRows(influx.Query("kestul", "SELECT count(battery_volt) FROM kestul"));
    return rows.size() == 2 && rows[1].size() == 4 ? std::atoi(rows[1][3].c_str()) : -1;
  };
  const std::vector<std::string> records = PassRecords();
  StartProgram({"--influx", influx.WriteUrl("kestul"), "--spool-dir", PathOf("spool")});
  ASSERT_TRUE(m_tnc.Send(Joined(records, 0, kRecords / 2)));
  ASSERT_TRUE(WaitUntil([&] { return count() == kRecords / 2; }, 30))
      << influx.Query("kestul", "SELECT count(battery_volt) FROM kestul")
      << ReadFile(PathOf("err.txt"));
  influx.Stop();
  ASSERT_TRUE(m_tnc.Send(Joined(records, kRecords / 2, kRecords)));
  std::this_thread::sleep_for(2500ms);  // a batch fails and waits in the spool
  ASSERT_TRUE(influx.Start());
  EndPass();
  EXPECT_EQ(count(), kRecords);
  const std::string err = ReadFile(PathOf("err.txt"));
  EXPECT_NE(err.find("InfluxDB: 240 points sent"), std::string::npos) << err;
  // The outage and the return are told as they happen.
  EXPECT_NE(err.find("points wait in " + PathOf("spool") + "/"), std::string::npos) << err;
  EXPECT_NE(err.find("InfluxDB takes points again"), std::string::npos) << err;

  const std::vector<std::string> json = Lines(ReadFile(PathOf("pass.jsonl")));
  ASSERT_EQ(json.size(), static_cast<std::size_t>(kRecords));
  const auto rows = testsupport::CsvRows(
      influx.Query("kestul", "SELECT battery_volt, boot_count FROM kestul ORDER BY time"));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecords) + 1);
  for (const std::size_t i : {std::size_t{0}, std::size_t{130}, std::size_t{239}}) {
    ASSERT_EQ(rows[i + 1].size(), 5U);  // name, tags, time, battery_volt, boot_count
    EXPECT_DOUBLE_EQ(std::strtod(rows[i + 1][3].c_str(), nullptr),
                     JsonNumber(json[i], "battery_volt"));
    EXPECT_EQ(std::strtod(rows[i + 1][4].c_str(), nullptr), JsonNumber(json[i], "boot_count"));
  }
  const std::string types = influx.Query("kestul", "SHOW FIELD KEYS FROM kestul");
  EXPECT_NE(types.find("boot_count,integer"), std::string::npos) << types;
  EXPECT_NE(types.find("battery_volt,float"), std::string::npos) << types;
}

// With InfluxDB away and a spool that cannot take a byte (here it is /dev/full), the points
// are lost: the run tells how many and ends with exit status 1, not as if they waited.
TEST_F(LivePublish, PointsTheSpoolCannotTakeAreToldLostAndTheRunFails) {
  std::filesystem::create_directories(PathOf("spool"));
  std::filesystem::create_symlink("/dev/full", PathOf("spool/kestul.influx-spool.lp"));
  const std::vector<std::string> records = PassRecords();
  const std::string nobody =
      "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/write?db=kestul";
  StartProgram({"--influx", nobody, "--spool-dir", PathOf("spool")});
  ASSERT_TRUE(m_tnc.Send(Joined(records, 0, kRecords)));
  m_tnc.CloseConnection();
  EXPECT_EQ(m_program->Wait(60), 1) << ReadFile(PathOf("err.txt"));
  EXPECT_EQ(Lines(ReadFile(PathOf("pass.jsonl"))).size(), std::size_t{kRecords});
  const std::string err = ReadFile(PathOf("err.txt"));
  EXPECT_NE(err.find("InfluxDB: 0 points sent"), std::string::npos) << err;
  EXPECT_NE(err.find("InfluxDB: " + std::to_string(kRecords) + " points lost: the spool " +
                     PathOf("spool") + "/kestul.influx-spool.lp could not take them"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("for the next run"), std::string::npos) << err;
}

// Frames that share a time (here the TNC's timestamp of one second, 20 frames each) are all
// kept in InfluxDB, a nanosecond apart in the order they arrived.
TEST_F(LivePublish, RecordsOfOneTimeAreAllKeptInInfluxDb) {
  testsupport::InfluxServer influx;
  ASSERT_TRUE(influx.Start()) << "influxd did not start; see " << influx.Folder();
  ASSERT_TRUE(influx.CreateDatabase("kestul"));
  const std::vector<std::string> records = PassRecords();
  std::string bytes;
  for (std::size_t i = 0; i < 40; ++i) {
    const char* label = i < 20 ? "2024-05-14 06:31:12" : "2024-05-14 06:31:13";
    // The pass's telemetry frame i under a label of its own second.
    bytes += testsupport::KissLabelFrame(label) +
             records[i].substr(testsupport::KissLabelFrame("2024-05-14 06:31:12").size());
  }
  StartProgram({"--influx", influx.WriteUrl("kestul"), "--spool-dir", PathOf("spool")});
  ASSERT_TRUE(m_tnc.Send(bytes));
  EndPass();
  const std::string err = ReadFile(PathOf("err.txt"));
  EXPECT_NE(err.find("InfluxDB: 40 points sent"), std::string::npos) << err;
  EXPECT_EQ(err.find("share"), std::string::npos) << err;
  const auto rows =
      testsupport::CsvRows(influx.Query("kestul", "SELECT battery_volt FROM kestul ORDER BY time"));
  ASSERT_EQ(rows.size(), 41U) << influx.Query("kestul", "SELECT count(battery_volt) FROM kestul");
  const std::vector<std::string> json = Lines(ReadFile(PathOf("pass.jsonl")));
  ASSERT_EQ(json.size(), 40U);
  for (std::size_t i = 0; i < 40; ++i) {
    ASSERT_EQ(rows[i + 1].size(), 4U);  // name, tags, time, battery_volt
    const std::int64_t second = i < 20 ? 1715668272 : 1715668273;
    EXPECT_EQ(rows[i + 1][2], std::to_string(second * 1000000000 + static_cast<int>(i % 20)));
    EXPECT_DOUBLE_EQ(std::strtod(rows[i + 1][3].c_str(), nullptr),
                     JsonNumber(json[i], "battery_volt"));
  }
}

// Every record reaches a subscriber once, as the JSON Lines export has it.
TEST_F(LivePublish, SubscriberReceivesEveryRecordOnce) {
  testsupport::MosquittoServer broker;
  ASSERT_TRUE(broker.Start());
  testsupport::ChildProcess subscriber;
  const std::string log = PathOf("sub.txt");
  ASSERT_TRUE(subscriber.Start({"stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p",
                                std::to_string(broker.Port()), "-q", "1", "-t", "pass/7"},
                               log));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("SUBACK") != std::string::npos; }, 30));
  const auto payloads = [&log] {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(ReadFile(log))) {
      if (!line.empty() && line[0] == '{') lines.push_back(line);
    }
    return lines;
  };
  StartProgram({"--mqtt", "127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-topic", "pass/7"});
  ASSERT_TRUE(m_tnc.Send(Joined(PassRecords(), 0, kRecords)));
  EndPass();
  ASSERT_TRUE(WaitUntil([&] { return payloads().size() >= kRecords; }, 30)) << payloads().size();
  std::this_thread::sleep_for(500ms);  // a message twice would arrive by now
  subscriber.Stop();
  const std::vector<std::string> received = payloads();
  EXPECT_EQ(received, Lines(ReadFile(PathOf("pass.jsonl"))));
  EXPECT_EQ(std::set<std::string>(received.begin(), received.end()).size(),
            static_cast<std::size_t>(kRecords));
}

// Standard output follows the pass record by record; the file appears whole at the end.
TEST_F(LivePublish, LineProtocolToStandardOutputAsEachRecordArrives) {
  const std::vector<std::string> records = PassRecords();
  StartProgram({"--lp", "-"});
  for (std::size_t sent = 1; sent <= 3; ++sent) {
    ASSERT_TRUE(m_tnc.Send(records[sent - 1]));
    ASSERT_TRUE(WaitUntil([&] { return Lines(ReadFile(PathOf("out.txt"))).size() == sent; }, 10))
        << ReadFile(PathOf("out.txt"));
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("pass.jsonl")));
  EndPass();
  EXPECT_EQ(Lines(ReadFile(PathOf("pass.jsonl"))).size(), 3U);
  EXPECT_EQ(ReadFile(PathOf("out.txt")).rfind("kestul,source=live ", 0), 0U);
}

}  // namespace
}  // namespace kestul::cli
