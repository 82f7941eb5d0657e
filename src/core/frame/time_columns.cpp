// The pixel columns of a time range: see time_columns.h.
#include "frame/time_columns.h"

#include <algorithm>
#include <limits>

namespace kestul {
namespace {

// Spans and offsets as unsigned numbers: to - from fits however far apart the two are.
std::uint64_t Distance(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

// floor(span * i / columns) for 0 <= i <= columns, without overflow: the whole part of
// span / columns times i, and the rest's share (rest * i < columns^2 < 2^62).
std::uint64_t StartOffset(std::uint64_t span, std::uint64_t columns, std::uint64_t i) {
  return span / columns * i + span % columns * i / columns;
}

}  // namespace

std::int64_t ColumnStart(int i, std::int64_t from, std::int64_t to, int columns) {
  if (to <= from) return from;
  columns = std::max(columns, 1);
  i = std::clamp(i, 0, columns);
  const std::uint64_t offset = StartOffset(Distance(from, to), static_cast<std::uint64_t>(columns),
                                           static_cast<std::uint64_t>(i));
  // At most to - from past `from`: the sum is a time between the two.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + offset);
}

int ColumnOf(std::int64_t t, std::int64_t from, std::int64_t to, int columns) {
  if (columns < 1 || to <= from || t < from) return 0;
  if (t >= to) return columns - 1;
  const std::uint64_t span = Distance(from, to);
  const std::uint64_t offset = Distance(from, t);  // < span
  const auto count = static_cast<std::uint64_t>(columns);
  // The last column whose start is at or before t: floor(span * i / columns) <= offset holds
  // exactly when span * i < (offset + 1) * columns, so i = ((offset + 1) * columns - 1) / span.
  if (offset < std::numeric_limits<std::uint64_t>::max() / count) {
    return static_cast<int>(((offset + 1) * count - 1) / span);
  }
  // The product would overflow: an estimate within one column, set right by the starts.
  auto column = static_cast<std::uint64_t>(static_cast<double>(offset) / static_cast<double>(span) *
                                           static_cast<double>(count));
  column = std::min(column, count - 1);
  while (column > 0 && StartOffset(span, count, column) > offset) --column;
  while (column + 1 < count && StartOffset(span, count, column + 1) <= offset) ++column;
  return static_cast<int>(column);
}

}  // namespace kestul
