// The integer routines under the decoder: floor remainder, signed reading, single bits.
#include "decode/bit_field.h"

#include <gtest/gtest.h>

namespace kestul {
namespace {

// Each row of cases is dividend, divisor, expected result, and each remainder must land in 0 to
// divisor minus 1: -4 mod 3 is 2, since -4 = -2 * 3 + 2.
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
  // 32768 is the first value with bit 15 set and maps to -32768; 65535 maps to -1.
  EXPECT_EQ(ToSigned16(32768), -32768.0);
  EXPECT_EQ(ToSigned16(65535), -1.0);
}

TEST(IsBitSet, TestsSingleBits) {
  EXPECT_TRUE(IsBitSet(5, 0));
  EXPECT_FALSE(IsBitSet(5, 1));
  EXPECT_TRUE(IsBitSet(5, 2));
  EXPECT_TRUE(IsBitSet(-1, 25));
  EXPECT_TRUE(IsBitSet(-1, 30));
  // 0x3FFFFFF sets bits 0 through 25 only, so bit 26 is the first clear one.
  EXPECT_FALSE(IsBitSet(0x3FFFFFF, 26));
  EXPECT_FALSE(IsBitSet(-1, 40));  // outside the word
}

}  // namespace
}  // namespace kestul
