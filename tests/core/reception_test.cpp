// Reception times read from label texts.
#include "frame/reception.h"

#include <gtest/gtest.h>

namespace kestul {
namespace {

// Labels must be exactly YYYY-MM-DD HH:MM:SS, with a space between date and time and two-digit
// seconds. Times before 1970 give negative milliseconds, so 23:59:59 the day before is -1000.
// Impossible dates or times, such as 29 February 2023, hour 24, second 60 or year 0000, give
// kNoUtcTime.
TEST(Reception, UtcMillisFromLabel) {
  struct Case {
    const char* label;
    std::int64_t millis;
  };
  const Case cases[] = {
      {"1970-01-01 00:00:00", 0},
      {"2024-05-14 06:31:12", 1715668272000},
      {"2000-02-29 23:59:59", 951868799000},
      {"1969-12-31 23:59:59", -1000},
      {"2023-02-29 00:00:00", kNoUtcTime},
      {"2024-13-01 00:00:00", kNoUtcTime},
      {"2024-05-14 24:00:00", kNoUtcTime},
      {"2024-05-14 06:31:60", kNoUtcTime},
      {"0000-01-01 00:00:00", kNoUtcTime},
      {"2024-05-14T06:31:12", kNoUtcTime},
      {"2024-05-14 06:31:1", kNoUtcTime},
      {"2024-05-14 06:31:1x", kNoUtcTime},
      {"pass 1", kNoUtcTime},
      {"", kNoUtcTime},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcMillisFromLabel(c.label), c.millis) << c.label;
}

}  // namespace
}  // namespace kestul
