// The literal reading under the decoder's reference: the byte texts, the text of bits read as
// a number, and fields cut out of the frame's bit text.
#include "support/literal_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace kestul::testsupport {
namespace {

TEST(LiteralText, HexPairAndByteBits) {
  EXPECT_EQ(HexPair(0), "00");
  EXPECT_EQ(HexPair(15), "0F");
  EXPECT_EQ(HexPair(16), "10");
  EXPECT_EQ(HexPair(255), "FF");
  EXPECT_EQ(ByteBits(5, 8), "00000101");
  EXPECT_EQ(ByteBits(192, 8), "11000000");
  EXPECT_EQ(ByteBits(255, 8), "11111111");
  // The width grows by 8 while the value exceeds 2^width - 1, from any starting width.
  struct Case {
    std::uint8_t value;
    std::int16_t width;
    const char* bits;
  };
  const Case cases[] = {
      {5, 2, "0000000101"}, {0, 0, ""},  {1, 0, "00000001"},
      {5, -3, "00101"},     {0, -8, ""}, {255, -1, "000000011111111"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteBits(c.value, c.width), c.bits) << int{c.value} << " width " << c.width;
  }
}

TEST(BitsToInt32, ReadsTextMostSignificantBitFirst) {
  struct Case {
    std::string bits;
    std::int32_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"1", 1},
      {"10", 2},
      {"0000001111111111", 1023},
      {std::string(32, '1'), -1},
      {"1" + std::string(31, '0'), -2147483647 - 1},
      {"0" + std::string(31, '1'), 2147483647},
      {"0" + std::string(32, '1'), -1},  // a '0' beyond bit 31 is accepted
      {std::string(40, '0'), 0},
  };
  for (const Case& c : cases) {
    const Int32Result r = BitsToInt32(c.bits);
    EXPECT_TRUE(r.Ok()) << c.bits;
    EXPECT_EQ(r.value, c.value) << c.bits;
  }
}

TEST(BitsToInt32, FailsWithErrorFiveOnBadText) {
  for (const std::string& bits : {"1" + std::string(32, '0'), std::string("102"),
                                  std::string("1 0"), std::string("x"), std::string("0a1")}) {
    EXPECT_EQ(BitsToInt32(bits).error, kErrorInvalidCall) << bits;
  }
}

TEST(PowerOfTwo, MasksAndRange) {
  EXPECT_EQ(PowerOfTwo(0).value, 1);
  EXPECT_EQ(PowerOfTwo(10).value, 1024);
  EXPECT_EQ(PowerOfTwo(30).value, 1073741824);
  EXPECT_EQ(PowerOfTwo(31).value, -2147483647 - 1);
  EXPECT_TRUE(PowerOfTwo(31).Ok());
  EXPECT_EQ(PowerOfTwo(32).error, kErrorInvalidCall);
  EXPECT_EQ(PowerOfTwo(-1).error, kErrorInvalidCall);
}

TEST(ReadBitField, CutsTheTextAtItsPosition) {
  std::string bits(720, '0');
  bits.replace(206, 4, "1010");
  EXPECT_EQ(ReadBitField(bits, 207, 4).value, 10);
  EXPECT_EQ(ReadBitField(bits, 206, 4).value, 5);
}

}  // namespace
}  // namespace kestul::testsupport
