// The UTC time axis: tick labels from years to seconds, and the UTC texts the window shows.
#include "time_axis.h"

#include <gtest/gtest.h>

namespace kestul::ui {
namespace {

constexpr std::int64_t k2026 = 1767225600000;  // 2026-01-01 00:00:00 UTC

TEST(TimeAxis, LabelsAdaptFromYearsToSeconds) {
  struct Case {
    std::int64_t spanMs;
    const char* firstLabel;  // of the ticks from 2026-01-01 00:00:00 on
    const char* firstDate;
  };
  const std::vector<Case> cases = {
      {10LL * 365 * 86400000, "2026", ""}, {400LL * 86400000, "2026-01", ""},
      {60LL * 86400000, "2026-01-01", ""}, {20LL * 86400000, "2026-01-01", ""},
      {86400000, "00:00", "2026-01-01"},   {600000, "00:00", "2026-01-01"},
      {20000, "00:00:00", "2026-01-01"},
  };
  for (const Case& c : cases) {
    const std::vector<TimeTick> ticks = TimeTicks(k2026, k2026 + c.spanMs, 1000, 100);
    ASSERT_GE(ticks.size(), 2u) << c.spanMs;
    EXPECT_LE(ticks.size(), 11u) << c.spanMs;  // at least 100 px apart
    EXPECT_EQ(ticks[0].ms, k2026);
    EXPECT_EQ(ticks[0].label, c.firstLabel) << c.spanMs;
    EXPECT_EQ(ticks[0].dateLabel, c.firstDate) << c.spanMs;
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i].ms, ticks[i - 1].ms);
  }
  // Hours across midnight: the date is told again where it changes, and only there.
  const std::vector<TimeTick> ticks =
      TimeTicks(k2026 - 6 * 3600000, k2026 + 6 * 3600000, 1200, 100);
  int dates = 0;
  for (const TimeTick& tick : ticks) {
    if (tick.dateLabel.isEmpty()) continue;
    ++dates;
    if (tick.ms == k2026) {
      EXPECT_EQ(tick.dateLabel, "2026-01-01");
    }
  }
  EXPECT_EQ(dates, 2);
}

TEST(TimeAxis, FormatsUtcTimes) {
  EXPECT_EQ(FormatUtc(k2026 + 1500, true), "2026-01-01 00:00:01.500");
  EXPECT_EQ(FormatUtc(k2026 - 1000), "2025-12-31 23:59:59");
}

}  // namespace
}  // namespace kestul::ui
