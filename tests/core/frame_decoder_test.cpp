// Decoding of telemetry frames into records, and the record table's limits.
#include "decode/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/field_packing.h"
#include "support/literal_decoder.h"

namespace kestul {
namespace {

using testsupport::ByteBits;
using testsupport::DecodeValuesFromBits;

// A 91-byte frame (command byte, 90 frame bytes, the last one dropped by the buffer) whose
// bit text at positions 1..720 is `bits`.
std::vector<std::uint8_t> FrameFromBits(const std::string& bits) {
  std::vector<std::uint8_t> frame(91, 0);
  for (std::size_t i = 0; i < 720; ++i) {
    if (bits[i] == '1') frame[i / 8] = static_cast<std::uint8_t>(frame[i / 8] | (0x80 >> (i % 8)));
  }
  frame[90] = 0x5A;
  return frame;
}

// A bit text of 720 characters: `fill` at positions 137..708, `outside` elsewhere.
std::string Bits(char fill, char outside = '0') {
  std::string bits(720, outside);
  for (int p = 137; p <= 708; ++p) bits[static_cast<std::size_t>(p - 1)] = fill;
  return bits;
}

void Put(std::string& bits, int position, const std::string& text) {
  bits.replace(static_cast<std::size_t>(position - 1), text.size(), text);
}

ChannelValues Decode(const std::string& bits) {
  FrameBuffer fb;
  const auto frame = FrameFromBits(bits);
  EXPECT_TRUE(fb.LoadFrame(frame.data(), frame.size()));
  EXPECT_EQ(fb.FrameBits(), bits);
  ChannelValues fast{};
  ChannelValues literal{};
  DecodeValues(fb, fast);
  DecodeValuesFromBits(fb.FrameBits(), literal);
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(std::memcmp(&fast[k], &literal[k], sizeof(double)), 0) << "channel " << k;
  }
  return fast;
}

TEST(FrameDecoder, AllZeroFields) {
  const ChannelValues v = Decode(Bits('0'));
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], -286.2129380053908);
  for (int k : {2, 3, 4}) EXPECT_EQ(v[k], 4636.0085) << k;
  for (int k = 15; k <= 22; ++k) EXPECT_EQ(v[k], 528.5093) << k;
  for (int k : {23, 24, 25, 26, 30, 31, 32}) EXPECT_EQ(v[k], 22.7614) << k;
  for (int k : {5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 27, 28, 29, 33,
                34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46}) {
    EXPECT_EQ(v[k], 0.0) << k;
  }
}

TEST(FrameDecoder, AllOneFields) {
  const ChannelValues v = Decode(Bits('1'));
  EXPECT_EQ(v[0], 10.336375854492188);
  EXPECT_EQ(v[1], 320.86253369272237);
  for (int k : {2, 3, 4}) EXPECT_EQ(v[k], 0.0) << k;
  EXPECT_EQ(v[8], -1.0);
  EXPECT_EQ(v[13], 67108863.0);
  EXPECT_EQ(v[14], 8191.0);
  for (int k = 15; k <= 22; ++k) EXPECT_DOUBLE_EQ(v[k], -27.082) << k;
  for (int k = 23; k <= 26; ++k) EXPECT_DOUBLE_EQ(v[k], 7.621) << k;
  for (int k : {30, 31, 32}) EXPECT_DOUBLE_EQ(v[k], -947.1566) << k;
  EXPECT_DOUBLE_EQ(v[33], 6553.5);
  EXPECT_DOUBLE_EQ(v[34], 655.35);
  for (int k : {35, 36, 37, 38, 40, 41, 42, 43, 44, 45}) EXPECT_DOUBLE_EQ(v[k], -0.01) << k;
  EXPECT_EQ(v[39], -1.0);
  EXPECT_EQ(v[46], 65535.0);
  EXPECT_EQ(v[5], 65535.0);
  EXPECT_EQ(v[10], 65535.0);
  for (int k : {9, 11, 12}) EXPECT_EQ(v[k], 255.0) << k;
  EXPECT_EQ(v[6], 15.0);
  for (int k : {7, 28, 29}) EXPECT_EQ(v[k], 7.0) << k;
  EXPECT_EQ(v[27], 3.0);
}

TEST(FrameDecoder, SingleFieldCases) {
  std::string bits = Bits('0');
  Put(bits, 149, "100001010101");  // x = 2133
  Put(bits, 161, "1111111110");    // x = 1022
  Put(bits, 171, "1111111111");    // x = 1023
  Put(bits, 214, "1" + std::string(31, '0'));
  Put(bits, 533, "1" + std::string(15, '0'));
  Put(bits, 613, "0" + std::string(15, '1'));
  ChannelValues v = Decode(bits);
  EXPECT_EQ(v[1], 30.0);
  EXPECT_DOUBLE_EQ(v[2], -914.5757);
  EXPECT_EQ(v[3], 0.0);
  EXPECT_EQ(v[8], -2147483648.0);
  EXPECT_DOUBLE_EQ(v[35], -327.68);
  EXPECT_DOUBLE_EQ(v[40], 327.67);
  EXPECT_EQ(v[46], 32767.0);

  Put(bits, 613, "1" + std::string(15, '0'));
  v = Decode(bits);
  EXPECT_DOUBLE_EQ(v[40], -327.68);
  EXPECT_EQ(v[46], 32768.0);
}

TEST(FrameDecoder, HeaderAndTrailerBitsAreNotRead) {
  const ChannelValues zeros = Decode(Bits('0', '0'));
  const ChannelValues noise = Decode(Bits('0', '1'));
  EXPECT_EQ(zeros, noise);
}

// The byte reader must give exactly the doubles of the text-of-bits reading, for every field
// at every value pattern: random frames, frames of single bits, and runs of ones.
TEST(FrameDecoder, ByteReaderEqualsTextReading) {
  std::mt19937_64 random(20200121);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) {
    std::string bits(720, '0');
    const int density = static_cast<int>(random() % 5);  // sparse to dense
    for (char& c : bits) c = (random() % 4) < static_cast<unsigned>(density) ? '1' : '0';
    texts.push_back(bits);
  }
  for (int p = 1; p <= 720; ++p) {
    std::string single(720, '0');
    single[static_cast<std::size_t>(p - 1)] = '1';
    texts.push_back(single);
    std::string hole(720, '1');
    hole[static_cast<std::size_t>(p - 1)] = '0';
    texts.push_back(hole);
  }
  FrameBuffer fb;
  for (const std::string& bits : texts) {
    const auto frame = FrameFromBits(bits);
    ASSERT_TRUE(fb.LoadFrame(frame.data(), frame.size()));
    ChannelValues fast{};
    ChannelValues literal{};
    DecodeValues(fb, fast);
    DecodeValuesFromBits(fb.FrameBits(), literal);
    ASSERT_EQ(std::memcmp(fast.data(), literal.data(), sizeof fast), 0) << bits;
  }
}

// Every value of every field of up to 16 bits, and the matching patterns in the wider ones,
// through both readers: value x goes into each field, cut to the field's width.
TEST(FrameDecoder, ByteReaderEqualsTextReadingForEveryFieldValue) {
  FrameBuffer fb;
  for (std::uint32_t x = 0; x <= 0xFFFF; ++x) {
    std::map<int, std::uint32_t> fields;
    for (int k = 0; k < kChannelCount - 1; ++k) {  // 46 reads the bits of 40
      fields[k] = x * 0x10001u;                    // the 16 bits twice, for 26 and 32 bits
    }
    const std::string frame = testsupport::TelemetryFrame(fields);
    ASSERT_TRUE(fb.LoadFrame(frame));
    ChannelValues fast{};
    ChannelValues literal{};
    DecodeValues(fb, fast);
    DecodeValuesFromBits(fb.FrameBits(), literal);
    ASSERT_EQ(std::memcmp(fast.data(), literal.data(), sizeof fast), 0) << "x = " << x;
  }
}

TEST(RecordTable, NoNumberBeforeTheFirstReset) {
  RecordTable table;
  EXPECT_FALSE(table.HasRecordCount());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(table.Record(1).Timestamp, "");
  EXPECT_EQ(table.Record(1).Values[0], 0.0);
  table.Reset();
  EXPECT_TRUE(table.HasRecordCount());
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST(RecordTable, StoresUpTo1000AndDropsTheRest) {
  RecordTable table;
  table.Reset();
  FrameBuffer fb;
  std::string bits = Bits('0');
  for (int n = 1; n <= 1001; ++n) {
    Put(bits, 254,
        ByteBits(static_cast<std::uint8_t>(n >> 8), 8) +
            ByteBits(static_cast<std::uint8_t>(n & 0xFF), 8));  // packets = n
    const auto frame = FrameFromBits(bits);
    ASSERT_TRUE(fb.LoadFrame(frame.data(), frame.size()));
    fb.SetTimestampLabel(n == 3 ? "" : "2020-01-21 00:00:0" + std::to_string(n % 10));
    EXPECT_EQ(DecodeTelemetryFrame(fb, table), n <= 1000) << n;
  }
  EXPECT_EQ(table.RecordCount(), 1000);
  EXPECT_EQ(table.Record(1000).Values[10], 1000.0);
  EXPECT_EQ(table.Record(1).Timestamp, "2020-01-21 00:00:01");
  EXPECT_EQ(table.Record(3).Timestamp, "");

  // After a reset the next frame is record 1 again; older slots stay behind the count.
  table.Reset();
  fb.SetTimestampLabel("new");
  EXPECT_TRUE(DecodeTelemetryFrame(fb, table));
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.Record(1).Timestamp, "new");
  EXPECT_EQ(table.Record(1).Values[10], 1001.0);
  EXPECT_EQ(table.Record(2).Values[10], 2.0);
}

}  // namespace
}  // namespace kestul
