// Checks of values against limits: every limit one ulp either side and equal, one-sided
// ranges, values that are not finite, mode states, lamps; and the words for the crossed limit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "decode/channel_keys.h"
#include "limits/limit_check.h"
#include "limits/limits_file.h"

namespace kestul {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// One ulp above v; Down is one ulp below.
double Up(double v) { return std::nextafter(v, kInf); }
double Down(double v) { return std::nextafter(v, -kInf); }

LimitSet Parse(const std::string& text) {
  LimitsResult result = ParseLimits(text, "test.ini");
  // gtest evaluates the streamed message only on failure, so front() is reached only when issues
  // is non-empty.
  EXPECT_TRUE(result.issues.empty()) << result.issues.front().Text();
  return result.limits;
}

TEST(CheckValue, BoundariesOfTwoRanges) {
  // Each section names a channel key. "lo .. hi" gives a range, and leaving out a side makes it
  // one-sided.
  const LimitSet limits = Parse(
      "[battery_volt]\nyellow = 6.8 .. 8.4\nred = 6.0 .. 8.6\n"
      "[obc_temp]\nyellow = .. 50\nred = .. 70\n"
      "[uhf_temp]\nred = -25 ..\n");
  struct Case {
    int channel;
    double value;
    LimitLevel level;
    Crossing crossing;
    double limit;
  };
  using L = LimitLevel;
  using C = Crossing;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A value equal to a bound is inside; one ulp beyond crosses. Between the yellow and red bounds
  // the level is yellow and the reported limit is the yellow bound: 8.6 gives yellow with limit
  // 8.4.
  const Case cases[] = {
      {0, 7.5, L::kOk, C::kNone, 0},
      {0, 8.4, L::kOk, C::kNone, 0},
      {0, Down(8.4), L::kOk, C::kNone, 0},
      {0, Up(8.4), L::kYellow, C::kAbove, 8.4},
      {0, 8.6, L::kYellow, C::kAbove, 8.4},
      {0, Up(8.6), L::kRed, C::kAbove, 8.6},
      {0, 6.8, L::kOk, C::kNone, 0},
      {0, Up(6.8), L::kOk, C::kNone, 0},
      {0, Down(6.8), L::kYellow, C::kBelow, 6.8},
      {0, 6.0, L::kYellow, C::kBelow, 6.8},
      {0, Down(6.0), L::kRed, C::kBelow, 6.0},
      {0, nan, L::kRed, C::kNotFinite, 0},
      {0, kInf, L::kRed, C::kNotFinite, 0},
      {0, -kInf, L::kRed, C::kNotFinite, 0},
      // Upper side only: nothing is too low, yet an infinity is still red.
      {1, -1e300, L::kOk, C::kNone, 0},
      {1, 50, L::kOk, C::kNone, 0},
      {1, Up(50), L::kYellow, C::kAbove, 50},
      {1, 70, L::kYellow, C::kAbove, 50},
      {1, Up(70), L::kRed, C::kAbove, 70},
      {1, -kInf, L::kRed, C::kNotFinite, 0},
      // Red lower side only, no yellow range.
      {5, -25, L::kOk, C::kNone, 0},
      {5, Down(-25), L::kRed, C::kBelow, -25},
      {5, 1e300, L::kOk, C::kNone, 0},
      {5, nan, L::kRed, C::kNotFinite, 0},
      // A channel without limits is never checked, whatever its value.
      {2, nan, L::kOk, C::kNone, 0},
      {2, 1e300, L::kOk, C::kNone, 0},
  };
  for (const Case& c : cases) {
    // The trace names the channel key and the value, so a failing row can be identified.
    SCOPED_TRACE(std::string(ChannelKeys()[static_cast<std::size_t>(c.channel)]) + " " +
                 FormatLimitNumber(c.value));
    const LimitCheck check =
        CheckValue(limits.channels[static_cast<std::size_t>(c.channel)], c.value);
    EXPECT_EQ(check.level, c.level);
    EXPECT_EQ(check.crossing, c.crossing);
    // The reported limit is the bound that was crossed, and 0 when none was crossed or the value
    // is not finite.
    EXPECT_EQ(check.limit, c.limit);
  }
}

TEST(CheckValue, ModeStatesAndLamps) {
  // State names are matched whatever their case, as "lowpwr" selects LOWPWR. "expect" sets the
  // value a lamp must show.
  const LimitSet limits = Parse(
      "[obc_mode]\nred_states = SAFE, lowpwr\nyellow_states = PHASE3\n"
      "[mode_change]\nyellow_states = THERM\nred = .. 6\n"
      "[status.uhf1]\nexpect = 1\n[status.egse]\nexpect = 0\n");
  const ChannelLimits& mode = limits.channels[kObcModeChannel];
  EXPECT_EQ(CheckValue(mode, 8).level, LimitLevel::kRed);  // SAFE
  EXPECT_EQ(CheckValue(mode, 5).level, LimitLevel::kRed);  // LOWPWR
  EXPECT_EQ(CheckValue(mode, 8).crossing, Crossing::kState);
  // PHASE3 names two values.
  EXPECT_EQ(CheckValue(mode, 4).level, LimitLevel::kYellow);
  EXPECT_EQ(CheckValue(mode, 6).level, LimitLevel::kYellow);
  EXPECT_EQ(CheckValue(mode, 7).level, LimitLevel::kOk);
  // 8.5 is not a whole number, so it names no state and is not checked against any.
  EXPECT_EQ(CheckValue(mode, 8.5).level, LimitLevel::kOk);  // not a whole value: no name
  EXPECT_EQ(CheckValue(mode, 12).level, LimitLevel::kOk);
  // NaN is red even on a channel that has only state limits.
  EXPECT_EQ(CheckValue(mode, std::nan("")).level, LimitLevel::kRed);
  // States and a range on one channel: the worse wins.
  const ChannelLimits& change = limits.channels[kModeChangeChannel];
  // 7 is the yellow state THERM but also above the red bound 6. The worse level wins, and the
  // crossing it reports is the range.
  EXPECT_EQ(CheckValue(change, 7).level, LimitLevel::kRed);  // THERM, and above 6
  EXPECT_EQ(CheckValue(change, 7).crossing, Crossing::kAbove);
  EXPECT_EQ(CheckValue(change, 3).level, LimitLevel::kOk);

  const int uhf1 = FindLampByKey("status.uhf1");
  const int egse = FindLampByKey("status.egse");
  EXPECT_EQ(CheckLamp(limits.lamps[static_cast<std::size_t>(uhf1)], 1).level, LimitLevel::kOk);
  EXPECT_EQ(CheckLamp(limits.lamps[static_cast<std::size_t>(uhf1)], 0).level, LimitLevel::kRed);
  EXPECT_EQ(CheckLamp(limits.lamps[static_cast<std::size_t>(egse)], 1).level, LimitLevel::kRed);
  // Lamp 0 has no expect line, so any value passes.
  EXPECT_EQ(CheckLamp(limits.lamps[0], 0).level, LimitLevel::kOk);  // no expectation
}

TEST(DescribeCheck, NamesTheLimitAsWritten) {
  const LimitSet limits = Parse(
      "[battery_volt]\nyellow = 6.8 .. 8.4\nred = 6.0 .. 8.60\n"
      "[angular_rate_x]\nyellow = -3 .. 3\n[obc_mode]\nred_states = SAFE\n"
      "[boot_count]\nyellow = .. 1e3\n");
  const auto describe = [&](int channel, double value) {
    return DescribeCheck(limits, channel, CheckValue(limits.channels[channel], value), value);
  };
  // The bound is quoted as the file wrote it, "8.60" and "1e3" rather than reformatted. A unit is
  // appended when the channel has one.
  EXPECT_EQ(describe(0, 8.5), "above yellow 8.4 V");
  EXPECT_EQ(describe(0, 5.91), "below red 6.0 V");
  EXPECT_EQ(describe(0, 9), "above red 8.60 V");
  EXPECT_EQ(describe(0, 7), "");
  EXPECT_EQ(describe(43, 3.5), "above yellow 3 \xC2\xB0/s");  // UTF-8 degree sign
  EXPECT_EQ(describe(kObcModeChannel, 8), "red state SAFE");
  EXPECT_EQ(describe(9, 1001), "above yellow 1e3");  // no unit
  EXPECT_EQ(describe(0, std::nan("")), "not a finite number");
  // A lamp description gives the expected value and, from that, the value it saw instead.
  EXPECT_EQ(DescribeLampCheck(LimitCheck{LimitLevel::kRed, Crossing::kLamp, 1}),
            "expected 1, is 0");
}

TEST(FormatLimitNumber, ShortestRoundTripWithPoint) {
  EXPECT_EQ(FormatLimitNumber(8.4), "8.4");
  // A whole value loses its point entirely. NaN and the infinities get lowercase words.
  EXPECT_EQ(FormatLimitNumber(6.0), "6");
  EXPECT_EQ(FormatLimitNumber(-0.05), "-0.05");
  EXPECT_EQ(FormatLimitNumber(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(FormatLimitNumber(std::nan("")), "nan");
  EXPECT_EQ(FormatLimitNumber(-kInf), "-inf");
}

}  // namespace
}  // namespace kestul
