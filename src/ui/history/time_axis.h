// The UTC time axis of the history window: where its ticks go and what they say, from years
// down to seconds, and the UTC texts the window shows. (Typed times are read with the core's
// ParseUtcTime and ParseUtcRangeEnd, frame/reception_times.h.)
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace kestul::ui {

struct TimeTick {
  std::int64_t ms = 0;  // the tick's time, milliseconds since 1970 UTC
  QString label;        // "2026", "2026-03", "2026-03-14", "14:30" or "14:30:15"
  QString dateLabel;    // under a time of day: the date, at the first tick and where it changes
};

// Ticks on whole calendar units (seconds, minutes, hours, days, months, years) inside
// [fromMs, toMs], spaced at least `minSpacingPx` apart over `widthPx` pixels.
std::vector<TimeTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs, int widthPx,
                                int minSpacingPx);

// "YYYY-MM-DD HH:MM:SS" (UTC), with ".mmm" when `withMillis`.
QString FormatUtc(std::int64_t ms, bool withMillis = false);

}  // namespace kestul::ui
