// The pixel columns of a time range, as the archive's column summaries and the history
// window's chart cut them, and what a column of one channel holds.
//
// [from, to) is cut into `columns` columns; column i is [ColumnStart(i), ColumnStart(i + 1)),
// starting at from + floor((to - from) * i / columns), so the columns differ in length by at
// most a millisecond and a range shorter than its columns has columns without any time.
// ColumnOf is exact for every time and span (integers only, no overflow): ColumnOf(t) == i
// for every t in column i.
#pragma once

#include <cstdint>

namespace kestul {

// Start of column i of [from, to): `from` for i = 0, `to` for i = columns; an i beyond
// either end is taken as that end, fewer than one column as one, an empty range (to <= from)
// as all columns starting at `from`.
std::int64_t ColumnStart(int i, std::int64_t from, std::int64_t to, int columns);

// The column 0..columns-1 that holds time t. A time before `from` is taken as in the first
// column, one at or after `to` as in the last; 0 for an empty range or fewer than one column.
int ColumnOf(std::int64_t t, std::int64_t from, std::int64_t to, int columns);

// One column of one channel: the values of the frames whose time falls in the column.
// count 0: no frame there (min, max, sum and the times are then 0).
struct ColumnStats {
  double min = 0;
  double max = 0;
  double sum = 0;
  std::int64_t count = 0;
  std::int64_t firstMillis = 0;  // time of the column's oldest frame
  std::int64_t lastMillis = 0;   // time of its newest frame
};

}  // namespace kestul
