// Channel and lamp keys: made from the captions by the one rule, unique, found again.
#include "decode/channel_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestul {
namespace {

TEST(ChannelKeys, FollowTheCaptionRuleAndAreUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < kChannelCount; ++i) {
    const std::string key = ChannelKeys()[static_cast<std::size_t>(i)];
    // The expected key is the snake case of the catalogue caption at the same index.
    std::string expected = SnakeCase(ChannelCatalogue()[static_cast<std::size_t>(i)].caption);
    // The second of two channels with one caption takes a suffix.
    if (i > 0 && std::string(ChannelCatalogue()[static_cast<std::size_t>(i)].caption) ==
                     ChannelCatalogue()[static_cast<std::size_t>(i - 1)].caption) {
      expected += "_2";
    }
    EXPECT_EQ(key, expected) << "channel " << i;
    // One set holds both channel and lamp keys, so a lamp key equal to any channel key also fails
    // here.
    EXPECT_TRUE(seen.insert(key).second) << key;
    // Each key must lead back to the index it came from.
    EXPECT_EQ(FindChannelByKey(key), i);
  }
  for (int j = 0; j < kLampCount; ++j) {
    const std::string key = LampKeys()[static_cast<std::size_t>(j)];
    // Lamp keys carry the "status." prefix, which FindChannelByKey rejects.
    EXPECT_EQ(key, "status." + SnakeCase(LampLabels()[static_cast<std::size_t>(j)]));
    EXPECT_TRUE(seen.insert(key).second) << key;
    EXPECT_EQ(FindLampByKey(key), j);
  }
}

TEST(ChannelKeys, SnakeCaseAndLookups) {
  EXPECT_EQ(SnakeCase("Battery Volt"), "battery_volt");
  // A '-' before a word becomes "minus", so "-Yi" and "+Yi" keep distinct keys.
  EXPECT_EQ(SnakeCase("Solar Curr -Yi"), "solar_curr_minus_yi");
  EXPECT_EQ(SnakeCase("Att Est. Mode"), "att_est_mode");
  EXPECT_EQ(SnakeCase("DudaDUD 3.3V pwr ok"), "dudadud_3_3v_pwr_ok");
  EXPECT_EQ(SnakeCase("Iridium 27V "), "iridium_27v");

  EXPECT_EQ(FindChannelByKey("ch0"), 0);
  EXPECT_EQ(FindChannelByKey("ch46"), 46);
  // Rejected: an index past 46, a leading zero, a sign, no digits, a caption and a lamp key.
  for (const char* bad :
       {"ch47", "ch-1", "ch05", "ch", "ch+5", "Battery Volt", "", "status.uhf1"}) {
    EXPECT_EQ(FindChannelByKey(bad), -1) << bad;
  }
  EXPECT_EQ(FindLampByKey("status.uhf1"), 4);
  // A lamp is found only with its "status." prefix.
  EXPECT_EQ(FindLampByKey("uhf1"), -1);
}

}  // namespace
}  // namespace kestul
