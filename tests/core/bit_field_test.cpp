// The integer routines under the decoder: masks, text of bits, floor remainder, signed reading.
#include "decode/bit_field.h"

#include <gtest/gtest.h>

#include <string>

namespace kestul {
namespace {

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

TEST(FloorMod, RemainderTakesTheDivisorsSign) {
  const int cases[][3] = {{5, 3, 2},
                          {0, 3, 0},
                          {-1, 3, 2},
                          {-3, 3, 0},
                          {-4, 3, 2},
                          {98304, 65536, 32768},
                          {-2147483647 - 1, 65536, 0},
                          {-2147483647, 65536, 1}};
  for (const auto& c : cases) EXPECT_EQ(FloorMod(c[0], c[1]), c[2]) << c[0] << " mod " << c[1];
}

TEST(ToSigned16, TwosComplementOfSixteenBits) {
  EXPECT_EQ(ToSigned16(0), 0.0);
  EXPECT_EQ(ToSigned16(32767), 32767.0);
  EXPECT_EQ(ToSigned16(32768), -32768.0);
  EXPECT_EQ(ToSigned16(65535), -1.0);
}

TEST(IsBitSet, TestsSingleBits) {
  EXPECT_TRUE(IsBitSet(5, 0));
  EXPECT_FALSE(IsBitSet(5, 1));
  EXPECT_TRUE(IsBitSet(5, 2));
  EXPECT_TRUE(IsBitSet(-1, 25));
  EXPECT_TRUE(IsBitSet(-1, 30));
  EXPECT_FALSE(IsBitSet(0x3FFFFFF, 26));
  EXPECT_FALSE(IsBitSet(-1, 40));  // outside the word
}

}  // namespace
}  // namespace kestul
