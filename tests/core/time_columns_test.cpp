// The pixel columns of a time range: where each column starts and which column a time is in
// agree for every time, from a range of one millisecond to the whole archive and beyond.
#include "frame/time_columns.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kestul {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The archive's times, as archive_store.h clamps ranges to them.
constexpr std::int64_t kArchiveFirst = -(std::int64_t{1} << 52);
constexpr std::int64_t kArchiveEnd = std::int64_t{1} << 52;

TEST(TimeColumns, EveryTimeOfAColumnIsInThatColumn) {
  struct Range {
    std::int64_t from;
    std::int64_t to;
  };
  const std::vector<Range> ranges = {
      {0, 1},
      {1767225600000, 1767225600002},
      {-3, 4},
      {1000, 1999},
      {1767225600000, 1767225600000 + 3999},
      {1767225600000, 1767225600000 + 4001},
      {1767225600000, 1767225600000 + 86400000},
      {1767225600000 - 7 * 86400000 - 17, 1767225600000},
      {kArchiveFirst, kArchiveEnd},  // the whole archive, where offset * columns overflows
      {kArchiveFirst, kArchiveEnd - 1},
      {kArchiveFirst + 12345, kArchiveFirst / 3},
      {kMin / 2 - 1, kMax / 2 + 7},
      {kMin, kMax},
  };
  std::vector<int> counts;
  for (int columns = 1; columns <= 4000; columns += columns < 130 ? 1 : 37)
    counts.push_back(columns);
  counts.push_back(4000);
  for (const Range& r : ranges) {
    const std::uint64_t span =
        static_cast<std::uint64_t>(r.to) - static_cast<std::uint64_t>(r.from);
    for (const int columns : counts) {
      SCOPED_TRACE("range " + std::to_string(r.from) + ".." + std::to_string(r.to) + ", " +
                   std::to_string(columns) + " columns");
      ASSERT_EQ(ColumnStart(0, r.from, r.to, columns), r.from);
      ASSERT_EQ(ColumnStart(columns, r.from, r.to, columns), r.to);
      const std::uint64_t shortest = span / static_cast<std::uint64_t>(columns);
      std::int64_t start = r.from;
      for (int i = 0; i < columns; ++i) {
        const std::int64_t end = ColumnStart(i + 1, r.from, r.to, columns);
        // Columns follow each other, each as long as the others or a millisecond longer.
        const std::uint64_t length =
            static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
        ASSERT_TRUE(length == shortest || length == shortest + 1) << "column " << i;
        if (span <= 10000) {
          for (std::int64_t t = start; t < end; ++t)
            ASSERT_EQ(ColumnOf(t, r.from, r.to, columns), i);
        } else if (end > start) {
          ASSERT_EQ(ColumnOf(start, r.from, r.to, columns), i);
          ASSERT_EQ(ColumnOf(start + static_cast<std::int64_t>(length / 2), r.from, r.to, columns),
                    i);
          ASSERT_EQ(ColumnOf(end - 1, r.from, r.to, columns), i);
        }
        start = end;
      }
    }
  }
}

TEST(TimeColumns, TimesOutsideTheRangeAndEmptyRanges) {
  EXPECT_EQ(ColumnOf(-5, 0, 100, 10), 0);
  EXPECT_EQ(ColumnOf(100, 0, 100, 10), 9);
  EXPECT_EQ(ColumnOf(kMax, kMin, 0, 10), 9);
  EXPECT_EQ(ColumnOf(50, 100, 100, 10), 0);
  EXPECT_EQ(ColumnOf(50, 0, 100, 0), 0);
  EXPECT_EQ(ColumnStart(3, 100, 100, 10), 100);
  EXPECT_EQ(ColumnStart(3, 100, 50, 10), 100);
  EXPECT_EQ(ColumnStart(-1, 0, 100, 10), 0);
  EXPECT_EQ(ColumnStart(11, 0, 100, 10), 100);
  EXPECT_EQ(ColumnStart(1, 0, 100, 0), 100);
}

}  // namespace
}  // namespace kestul
