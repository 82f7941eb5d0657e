// The MQTT publisher against a real mosquitto: a subscriber (mosquitto_sub) receives every
// record once, in order, as its JSON Lines record; a broker that comes up late is reached.
#include "publish/mqtt_publisher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "decode/frame_decoder.h"
#include "export/jsonl_format.h"
#include "publish/publish_destinations.h"
#include "servers.h"
#include "support/field_packing.h"
#include "support/record_feed.h"

namespace kestul::publish {
namespace {

using namespace std::chrono_literals;

// Reads the whole file as bytes. A file that is missing or not yet written yields an empty string,
// so the SUBACK polling loop simply tries again.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The payload lines mosquitto_sub wrote (its debug lines begin otherwise).
std::vector<std::string> Payloads(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // Keeps only the lines that open with a brace, because each JSON Lines payload is an object.
    // Empty lines are tested first, so line[0] is never read past the end.
    if (!line.empty() && line[0] == '{') lines.push_back(line);
  }
  return lines;
}

// Publishes `count` records through the destination and returns their expected payloads.
std::vector<std::string> PublishPass(MqttPublisher& publisher, int count) {
  // Feeds the records through the same destination a live run uses, announced as a live source.
  // Each expected payload is built separately with JsonLineWriter, so the subscriber's lines can
  // be compared verbatim.
  MqttDestination destination(publisher);
  destination.OnSourceStart({SourceKind::kLive, "127.0.0.1:8001"});
  exporting::JsonLineWriter json;
  std::vector<std::string> expected;
  FrameBuffer frame;
  ChannelValues values{};
  for (int i = 0; i < count; ++i) {
    // Every record carries values derived from its index. For example, i = 3 packs 2003, 15 and 3,
    // so every payload differs and a swap in order shows up.
    const auto u = static_cast<std::uint32_t>(i);
    frame.LoadFrame(testsupport::TelemetryFrame({{0, 2000 + u}, {8, 5 * u}, {13, u}}));
    frame.SetTimestampLabel("2024-05-14 06:31:12");
    // Reception times step by 1000 ms from a fixed base, so record 2 is the base plus 2000.
    const Reception reception{1715668272000 + i * 1000, ""};
    testsupport::FeedFrame(destination, frame, reception, SourceKind::kLive);
    DecodeValues(frame, values);
    std::string line;
    // The label, time and "live" source are the same as those of the fed frame. The last character
    // Append writes is dropped, because getline strips it from the subscriber's lines.
    json.Append(line, {frame.TimestampLabel(), reception.utcMillis, "live", ""}, values);
    line.pop_back();
    expected.push_back(line);
  }
  return expected;
}

class MqttPublisherTest : public ::testing::Test {
 protected:
  // A subscriber at QoS 1 that ends after `count` messages; waits until it has subscribed.
  void Subscribe(int count) {
    m_subscriberLog = m_broker.Folder() + "/sub.txt";
    // -d makes mosquitto_sub write its protocol exchange, SUBACK included, into the same log as
    // the payloads. stdbuf -oL makes each line appear as soon as it is written. -C makes the
    // subscriber exit after `count` messages, which is what WaitExit waits for.
    ASSERT_TRUE(m_subscriber.Start({"stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p",
                                    std::to_string(m_broker.Port()), "-q", "1", "-t",
                                    std::string(kDefaultMqttTopic), "-C", std::to_string(count)},
                                   m_subscriberLog));
    const auto end = std::chrono::steady_clock::now() + 60s;
    // Publishing has to wait for SUBACK, because messages sent before the subscription exists
    // never reach this subscriber.
    while (ReadFile(m_subscriberLog).find("SUBACK") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "mosquitto_sub did not subscribe";
      std::this_thread::sleep_for(20ms);
    }
  }

  testsupport::MosquittoServer m_broker;
  testsupport::ChildProcess m_subscriber;
  std::string m_subscriberLog;
};

TEST_F(MqttPublisherTest, SubscriberReceivesEveryRecordOnceInOrder) {
  // Two thousand records give the publisher a sustained stream, so losses, duplicates or
  // reordering under load would show in the comparison below.
  constexpr int kRecords = 2000;
  ASSERT_TRUE(m_broker.Start());
  Subscribe(kRecords);
  MqttOptions options;
  ASSERT_TRUE(ParseMqttAddress("127.0.0.1:" + std::to_string(m_broker.Port()), options));
  MqttPublisher publisher(options);
  ASSERT_TRUE(publisher.Start());
  const std::vector<std::string> expected = PublishPass(publisher, kRecords);
  // Stop must succeed before the counts are read. It is given 60 s to finish the 2000 publishes.
  ASSERT_TRUE(publisher.Stop(60s));
  EXPECT_EQ(publisher.Stats().acknowledged, kRecords);
  EXPECT_EQ(publisher.Stats().dropped, 0);
  ASSERT_TRUE(m_subscriber.WaitExit(60s)) << "the subscriber did not get all messages";
  // Comparing whole vectors checks count, content and order at once. A lost, duplicated or
  // reordered message fails it.
  EXPECT_EQ(Payloads(ReadFile(m_subscriberLog)), expected);
}

TEST_F(MqttPublisherTest, BrokerThatComesUpLateIsReached) {
  MqttOptions options;
  // Only the port is set, and nothing listens on it yet because the broker is started later.
  options.port = m_broker.Port();
  MqttPublisher publisher(options);
  ASSERT_TRUE(publisher.Start());
  const std::vector<std::string> expected = PublishPass(publisher, 20);
  // The publisher spends half a second trying a broker that is not there, so Connected() must
  // still be false.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(publisher.Connected());
  ASSERT_TRUE(m_broker.Start());
  // A subscriber comes after the broker; messages published before it subscribed are not
  // kept by a broker without a session, so this checks the acknowledgements.
  const bool stopped = publisher.Stop(20s);
  // The notices are taken before the assertion so they can be printed if Stop failed.
  const std::vector<std::string> notices = publisher.TakeNotices();
  ASSERT_TRUE(stopped) << ::testing::PrintToString(notices);
  EXPECT_EQ(publisher.Stats().acknowledged, 20);
  ASSERT_FALSE(notices.empty());
  // The last notice must be the connection message, which shows the publisher reached the broker
  // after it started.
  EXPECT_EQ(notices.back(), "MQTT: connected to 127.0.0.1:" + std::to_string(m_broker.Port()));
}

// The port defaults to 1883 when none is given. Port 0, a port above 65535, an empty host and a
// port with trailing non-digits are each rejected.
TEST(MqttAddress, HostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {{"127.0.0.1:1884", true, "127.0.0.1", 1884},
                        {"broker", true, "broker", 1883},
                        {"broker:0", false, "", 0},
                        {"broker:70000", false, "", 0},
                        {":1883", false, "", 0},
                        {"broker:12x", false, "", 0}};
  for (const Case& c : cases) {
    MqttOptions options;
    // Options are checked only for accepted texts; nothing is claimed about what a failed parse
    // leaves in them.
    EXPECT_EQ(ParseMqttAddress(c.text, options), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(options.host, c.host);
      EXPECT_EQ(options.port, c.port);
    }
  }
}

}  // namespace
}  // namespace kestul::publish
