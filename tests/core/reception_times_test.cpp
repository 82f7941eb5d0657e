// Typed UTC times: the forms kestul-cli's --from/--to and the history window's range take, and
// the end of a range typed as its last time.
#include "frame/reception_times.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestul {
namespace {

constexpr std::int64_t k2026 = 1767225600000;  // 2026-01-01 00:00:00 UTC

// Offsets are subtracted to reach UTC: 2026-01-01T01:30:00+01:30 less one hour thirty is midnight,
// and 2025-12-31T23:00-01:00 plus one hour is midnight too.
TEST(ReceptionTimes, TypedUtcTimesAndTheEndOfTheirRange) {
  struct Case {
    const char* text;
    std::int64_t time;
    std::int64_t end;  // of a range whose last time is the text
  };
  // The end is the time plus one unit of the finest field written. That is a second for 00:00:00
  // (+1000), a minute for 23:00 (+60000) and a day for a bare date (+86400000). For fractions it
  // is a tenth, hundredth or thousandth, so 00:00:01.5 is +1500 with its end at +1600.
  const std::vector<Case> good = {
      {"2026-01-01 00:00:00", k2026, k2026 + 1000},
      {"2026-01-01T00:00:00Z", k2026, k2026 + 1000},
      {"2026-01-01t00:00:00z", k2026, k2026 + 1000},
      {" 2026-01-01 00:00:00 ", k2026, k2026 + 1000},
      {"2026-01-01 00:00:00 Z", k2026, k2026 + 1000},
      {"2026-01-01T00:00:00", k2026, k2026 + 1000},
      {"2026-01-01T01:30:00+01:30", k2026, k2026 + 1000},
      {"2026-01-01T01:30:00+0130", k2026, k2026 + 1000},
      {"2025-12-31T23:00-01:00", k2026, k2026 + 60000},
      {"2026-01-01T02:00+02", k2026, k2026 + 60000},
      {"2026-01-01", k2026, k2026 + 86400000},
      {"2026-01-01Z", k2026, k2026 + 86400000},
      {"2026-01-01 00:00:01.5", k2026 + 1500, k2026 + 1600},
      {"2026-01-01 00:00:01,25", k2026 + 1250, k2026 + 1260},
      {"2026-01-01T00:00:00.250z", k2026 + 250, k2026 + 251},
      {"2024-02-29 23:59:59", 1709251199000, 1709251200000},
      {"1969-12-31 23:59:59", -1000, 0},
      {"0001-01-01 00:00:00", -62135596800000, -62135596799000},
      {"9999-12-31 23:59:59.999", 253402300799999, 253402300800000},
  };
  for (const Case& c : good) {
    const std::optional<std::int64_t> time = ParseUtcTime(c.text);
    const std::optional<std::int64_t> end = ParseUtcRangeEnd(c.text);
    // ASSERT ends the loop at the first text either function rejects, so the dereferences below
    // never touch an empty optional.
    ASSERT_TRUE(time && end) << c.text;
    EXPECT_EQ(*time, c.time) << c.text;
    EXPECT_EQ(*end, c.end) << c.text;
  }
  // Both functions must refuse every text here. These include impossible dates such as February
  // 30, minute or second 60, year 0000, one-digit or two-digit-year fields, and a dangling T,
  // colon or dot. Also refused are more than three fractional digits, two spaces, named zones,
  // offsets of 24 hours or 60 minutes, and any character after Z.
  for (const char* bad : {"",
                          " ",
                          "yesterday",
                          "2026-02-30 00:00:00",
                          "2025-02-29",
                          "2026-13-01",
                          "0000-01-01",
                          "2026-01-01 24:00:00",
                          "2026-01-01 23:60",
                          "2026-01-01 23:59:60",
                          "2026-1-1",
                          "26-01-01",
                          "2026-01-01T",
                          "2026-01-01 00",
                          "2026-01-01 00:00:",
                          "2026-01-01 00:00:00.",
                          "2026-01-01 00:00:00.1234",
                          "2026-01-01 00:00.5",
                          "2026-01-01  00:00:00",
                          "2026-01-01 00:00:00 UTC",
                          "2026-01-01 00:00:00 UTC+25",
                          "2026-01-01T00:00+24:00",
                          "2026-01-01T00:00+01:60",
                          "2026-01-01T00:00+1",
                          "2026-01-01T00:00+01:",
                          "14.05.2024",
                          "2026-01-01 00:00:00Zx"}) {
    EXPECT_FALSE(ParseUtcTime(bad)) << bad;
    EXPECT_FALSE(ParseUtcRangeEnd(bad)) << bad;
  }
  // The explicit length of 20 keeps the NUL inside the input, where it counts as a trailing
  // character that must be refused.
  EXPECT_FALSE(ParseUtcTime(std::string_view("2026-01-01 00:00:00\0", 20)));  // a NUL at the end
}

}  // namespace
}  // namespace kestul
