// The frame buffer, its views, the timestamp label and the frame log line.
#include "frame/frame_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/frame_log.h"
#include "support/literal_decoder.h"

namespace kestul {
namespace {

using testsupport::ByteBits;
using testsupport::HexPair;

// Builds a frame of `length` bytes: byte 0 is `command` and byte i is the low 8 bits of i*7+3 (i=1
// gives 10; i=40 gives 283, kept as 27). Byte 0 is always written, so `length` must be at least 1.
std::vector<std::uint8_t> Frame(std::size_t length, std::uint8_t command = 0) {
  std::vector<std::uint8_t> frame(length);
  frame[0] = command;
  for (std::size_t i = 1; i < length; ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return frame;
}

// A one-byte frame keeps its command byte at position 1 but counts zero positions. Both views are
// therefore empty, no label can be taken from it, and the "old" label set earlier gives way to an
// empty one.
TEST(FrameBuffer, CommandByteAlone) {
  FrameBuffer fb;
  const std::uint8_t one[] = {0x09};
  ASSERT_TRUE(fb.LoadFrame(one, 1));
  EXPECT_EQ(fb.Count(), 0);
  EXPECT_EQ(fb.ByteAt(1), 0x09);
  EXPECT_EQ(fb.HexDump(), "");
  EXPECT_EQ(fb.FrameBits(), "");
  EXPECT_FALSE(fb.IsTelemetryFrame());
  fb.SetTimestampLabel("old");
  fb.TakeTimestampLabel();
  EXPECT_EQ(fb.TimestampLabel(), "");
}

TEST(FrameBuffer, TelemetryFrameDropsItsLastByte) {
  FrameBuffer fb;
  std::vector<std::uint8_t> frame = Frame(91, 0x00);
  frame[90] = 0xEE;  // the last byte: stored nowhere
  ASSERT_TRUE(fb.LoadFrame(frame.data(), frame.size()));
  EXPECT_EQ(fb.Count(), 90);
  EXPECT_TRUE(fb.IsTelemetryFrame());
  // Each position shows as two hex digits and a space, so 90 positions give 270 characters, and as
  // 8 bits each, so 720 bits. The views begin at the command byte (position 1), hence "00 ".
  EXPECT_EQ(fb.HexDump().size(), 270u);
  EXPECT_EQ(fb.HexDump().substr(0, 3), "00 ");
  EXPECT_EQ(fb.HexDump().substr(267), HexPair(frame[89]) + " ");
  EXPECT_EQ(fb.FrameBits().size(), 720u);
  EXPECT_EQ(fb.FrameBits().substr(712), ByteBits(frame[89], 8));
  EXPECT_EQ(fb.ByteAt(2), frame[1]);    // frame byte 0 at position 2
  EXPECT_EQ(fb.ByteAt(90), frame[89]);  // frame byte 88 at position 90
  // The buffer is fresh, so nothing from an earlier frame sits at position 91.
  EXPECT_EQ(fb.ByteAt(91), 0);          // frame byte 89 never stored
  // ... but the frame as received is kept whole beside the views.
  ASSERT_EQ(fb.ReceivedSize(), 91u);
  EXPECT_EQ(std::vector<std::uint8_t>(fb.Received(), fb.Received() + fb.ReceivedSize()), frame);
}

// Only a total length of 91 bytes makes a telemetry frame. The command byte is not looked at, so
// 0x42 passes like 0x00.
TEST(FrameBuffer, TelemetryTestIsTheLengthAlone) {
  FrameBuffer fb;
  for (std::size_t length : {90u, 92u, 2u}) {
    const auto frame = Frame(length);
    ASSERT_TRUE(fb.LoadFrame(frame.data(), frame.size()));
    EXPECT_FALSE(fb.IsTelemetryFrame()) << length;
  }
  const auto frame = Frame(91, 0x42);
  ASSERT_TRUE(fb.LoadFrame(frame.data(), frame.size()));
  EXPECT_TRUE(fb.IsTelemetryFrame());
}

TEST(FrameBuffer, RefusesFramesBeyond513BytesAndKeepsThePrevious) {
  FrameBuffer fb;
  const auto fits = Frame(513, 0x01);
  ASSERT_TRUE(fb.LoadFrame(fits.data(), fits.size()));
  EXPECT_EQ(fb.Count(), 512);
  EXPECT_EQ(fb.ByteAt(512), fits[511]);
  const std::string dump = fb.HexDump();

  auto tooLong = Frame(514, 0x02);
  for (auto& b : tooLong) b = 0xAA;
  EXPECT_FALSE(fb.LoadFrame(tooLong.data(), tooLong.size()));
  EXPECT_EQ(fb.Count(), 512);
  EXPECT_EQ(fb.ByteAt(1), 0x01);
  EXPECT_EQ(fb.HexDump(), dump);
  EXPECT_EQ(fb.ReceivedSize(), 513u);
  EXPECT_EQ(fb.Received()[512], fits[512]);
  // A frame of zero bytes is refused as well.
  EXPECT_FALSE(fb.LoadFrame(tooLong.data(), 0));
}

TEST(FrameBuffer, PositionsAboveCountKeepOlderBytes) {
  FrameBuffer fb;
  const auto longer = Frame(40);
  const auto shorter = Frame(10, 0x05);
  ASSERT_TRUE(fb.LoadFrame(longer.data(), longer.size()));
  ASSERT_TRUE(fb.LoadFrame(shorter.data(), shorter.size()));
  EXPECT_EQ(fb.ByteAt(20), longer[19]);
  // The count is now 9 (10 bytes less the last), so the dump is 9 × 3 = 27 characters. Position 20
  // still holds byte 19 of the 40-byte frame.
  EXPECT_EQ(fb.HexDump().size(), 27u);
}

TEST(FrameBuffer, TimestampLabels) {
  FrameBuffer fb;
  const std::string text23 = "2020-01-21 12:34:56.789";
  // 24 bytes load as 23 positions. The label is read from the bytes after the command and cut to
  // 19 characters, which drops ".789".
  ASSERT_TRUE(fb.LoadFrame("\x09" + text23));
  fb.TakeTimestampLabel();
  EXPECT_EQ(fb.TimestampLabel(), "2020-01-21 12:34:56");

  ASSERT_TRUE(fb.LoadFrame(std::string("\x09") + "2020-01-21 12:34:56"));  // 19 bytes
  fb.TakeTimestampLabel();
  // Here the dropped last byte is the final "6", so only 18 characters are left for the label.
  EXPECT_EQ(fb.TimestampLabel(), "2020-01-21 12:34:5");

  fb.SetTimestampLabel("2021-02-03 04:05:06|C0FFEE");
  EXPECT_EQ(fb.TimestampLabel(), "2021-02-03 04:05:06");
  fb.SetTimestampLabel("short");
  EXPECT_EQ(fb.TimestampLabel(), "short");
}

// ';', CR, LF and NUL would split a CSV field or a line: they become spaces, from a text and
// from a timestamp frame alike. Every other byte stays.
TEST(FrameBuffer, LabelsHoldNoFieldOrLineBreaks) {
  struct Case {
    std::string text;
    std::string label;
  };
  const Case cases[] = {
      {"2020-01-21 12:34:56", "2020-01-21 12:34:56"},
      {"2020-01-21;12:34:56", "2020-01-21 12:34:56"},
      {"2020-01-21\r\n12:34:5", "2020-01-21  12:34:5"},
      {std::string("2020-01-21\0"
                   "12:34:56",
                   19),
       "2020-01-21 12:34:56"},
      {";;;", "   "},
      {"\t,|\xB0\x7F", "\t,|\xB0\x7F"},
      {"2020-01-21 12:34:56;", "2020-01-21 12:34:56"},  // beyond 19 characters: cut first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FrameBuffer fb;
    fb.SetTimestampLabel(c.text);
    EXPECT_EQ(fb.TimestampLabel(), c.label);
    // Clears the label so that the check below sees only what TakeTimestampLabel takes from the
    // frame.
    fb.SetTimestampLabel("");
    ASSERT_TRUE(fb.LoadFrame("\x09" + c.text + "Z"));  // the buffer drops the last byte
    fb.TakeTimestampLabel();
    EXPECT_EQ(fb.TimestampLabel(), c.label);
  }
}

TEST(FrameLog, TelemetryLineAndPlainText) {
  FrameBuffer fb;
  FrameLog log;
  fb.SetTimestampLabel("2020-01-21 12:34:56");
  const auto frame = Frame(91);
  ASSERT_TRUE(fb.LoadFrame(frame.data(), frame.size()));
  AppendFrameLog(fb, log);
  const std::string& text = log.Text();
  // The 19 label characters, " | ", the count as three digits and " | " make 28 characters. They
  // are followed by the 270-character dump and CR LF, 300 in all.
  EXPECT_EQ(text.substr(0, 28), "2020-01-21 12:34:56 | 090 | ");
  EXPECT_EQ(text.substr(28, 270), fb.HexDump());
  EXPECT_EQ(text.substr(298), "\r\n");
  EXPECT_EQ(text.size(), 300u);

  const std::uint8_t cmd[] = {9, 1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(fb.LoadFrame(cmd, sizeof cmd));
  fb.SetTimestampLabel("");
  AppendFrameLog(fb, log);
  AppendLogText(log, "records from SatNOGS: -1\r\n");
  // An empty label leaves the line starting at " | ". The 7-byte frame counts 6 positions, so its
  // last byte is not shown, and plain text is appended exactly as given.
  EXPECT_EQ(text.substr(300), " | 006 | 09 01 02 03 04 05 \r\nrecords from SatNOGS: -1\r\n");
}

TEST(FrameLog, SinkTakesTheTextInsteadOfTheLog) {
  FrameLog log;
  std::string streamed;
  // With a sink set, appended text goes only to the sink, and the log's own text stays empty.
  log.SetSink([&](std::string_view t) { streamed.append(t); });
  AppendLogText(log, "a\r\n");
  EXPECT_EQ(streamed, "a\r\n");
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace kestul
