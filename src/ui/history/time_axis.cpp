// Ticks and texts of the history window's UTC time axis.
#include "time_axis.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <array>

namespace kestul::ui {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// kMonthDays: days 1, 1 + n, 1 + 2n ... of each month, none much closer than n days to the next
// month's 1st.
enum class Unit { kFixed, kMonthDays, kMonth, kYear };

// approxMs only ranks the steps by their on-screen spacing; length is what the ticks are actually
// laid on.
struct Step {
  Unit unit;
  std::int64_t length;  // milliseconds for fixed steps, else months or years
  std::int64_t approxMs;
};

// An average month is 365.2425 days divided by 12, in ms.
constexpr std::int64_t kMonthMs = 2629746000;  // an average month
constexpr std::int64_t kYearMs = 12 * kMonthMs;

// The steps are in increasing approxMs order, and TimeTicks takes the first wide enough, so this
// order decides the choice.
constexpr std::array<Step, 33> kSteps = {{
    {Unit::kFixed, kSecond, kSecond},
    {Unit::kFixed, 2 * kSecond, 2 * kSecond},
    {Unit::kFixed, 5 * kSecond, 5 * kSecond},
    {Unit::kFixed, 10 * kSecond, 10 * kSecond},
    {Unit::kFixed, 15 * kSecond, 15 * kSecond},
    {Unit::kFixed, 30 * kSecond, 30 * kSecond},
    {Unit::kFixed, kMinute, kMinute},
    {Unit::kFixed, 2 * kMinute, 2 * kMinute},
    {Unit::kFixed, 5 * kMinute, 5 * kMinute},
    {Unit::kFixed, 10 * kMinute, 10 * kMinute},
    {Unit::kFixed, 15 * kMinute, 15 * kMinute},
    {Unit::kFixed, 30 * kMinute, 30 * kMinute},
    {Unit::kFixed, kHour, kHour},
    {Unit::kFixed, 2 * kHour, 2 * kHour},
    {Unit::kFixed, 3 * kHour, 3 * kHour},
    {Unit::kFixed, 6 * kHour, 6 * kHour},
    {Unit::kFixed, 12 * kHour, 12 * kHour},
    {Unit::kFixed, kDay, kDay},
    {Unit::kFixed, 2 * kDay, 2 * kDay},
    {Unit::kMonthDays, 5, 5 * kDay},
    {Unit::kMonthDays, 10, 10 * kDay},
    {Unit::kMonth, 1, kMonthMs},
    {Unit::kMonth, 2, 2 * kMonthMs},
    {Unit::kMonth, 3, 3 * kMonthMs},
    {Unit::kMonth, 6, 6 * kMonthMs},
    {Unit::kYear, 1, kYearMs},
    {Unit::kYear, 2, 2 * kYearMs},
    {Unit::kYear, 5, 5 * kYearMs},
    {Unit::kYear, 10, 10 * kYearMs},
    {Unit::kYear, 20, 20 * kYearMs},
    {Unit::kYear, 50, 50 * kYearMs},
    {Unit::kYear, 100, 100 * kYearMs},
    {Unit::kYear, 1000, 1000 * kYearMs},
}};

QDateTime Utc(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); }

// The quotient is floored, not truncated toward zero, so times before 1970 round down. For
// example, -1500 with step 1000 gives q = -1, which is decremented to -2, so the result is -2000.
std::int64_t FloorTo(std::int64_t value, std::int64_t step) {
  std::int64_t q = value / step;
  if (value % step != 0 && value < 0) --q;
  return q * step;
}

}  // namespace

std::vector<TimeTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs, int widthPx,
                                int minSpacingPx) {
  std::vector<TimeTick> ticks;
  // An empty range or zero width gives no ticks and avoids dividing by zero below.
  if (toMs <= fromMs || widthPx <= 0) return ticks;
  const double msPerPx = static_cast<double>(toMs - fromMs) / widthPx;
  // If no step is spaced widely enough, the coarsest one is used.
  const Step* step = &kSteps.back();
  for (const Step& candidate : kSteps) {
    // For example, one hour over 600 px is 6000 ms per px. With a minimum spacing of 80 px, 5 min
    // gives 50 px, so 10 min (100 px) is chosen.
    if (static_cast<double>(candidate.approxMs) / msPerPx >= minSpacingPx) {
      step = &candidate;
      break;
    }
  }

  std::vector<std::int64_t> times;
  if (step->unit == Unit::kFixed) {
    // Fixed ticks fall on multiples of the step since the epoch, so hour and minute steps land on
    // whole UTC times. The loop starts at or before fromMs and skips ticks outside the range.
    for (std::int64_t t = FloorTo(fromMs, step->length); t <= toMs; t += step->length)
      if (t >= fromMs) times.push_back(t);
  } else if (step->unit == Unit::kMonthDays) {
    const QDate first = Utc(fromMs).date();
    const int every = static_cast<int>(step->length);
    // The loop walks months from fromMs's month until one starts after toMs. isValid stops it at
    // the end of QDate's range.
    for (QDate month(first.year(), first.month(), 1); month.isValid(); month = month.addMonths(1)) {
      const std::int64_t start =
          QDateTime(month, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
      if (start > toMs) break;
      // With every 10 the slack is 7, so a 31-day month gets days 1, 11 and 21 but not 31 (38 >
      // 32). With every 5 the slack is 3, giving days 1 through 26, five days apart.
      for (int day = 1; day + every * 7 / 10 <= month.daysInMonth() + 1; day += every) {
        const std::int64_t t = start + (day - 1) * kDay;
        if (t >= fromMs && t <= toMs) times.push_back(t);
      }
    }
  } else {
    const QDate first = Utc(fromMs).date();
    const int months = step->unit == Unit::kMonth ? static_cast<int>(step->length)
                                                  : 12 * static_cast<int>(step->length);
    QDate date;
    if (step->unit == Unit::kMonth) {
      // The count of months since year 0 is floored to a multiple of the step. For example, May
      // 2026 with step 3 gives 24316, floored to 24315, which is April 2026.
      const int index = first.year() * 12 + first.month() - 1;
      const int start = index - index % months;
      date = QDate(start / 12, start % 12 + 1, 1);
    } else {
      const int years = static_cast<int>(step->length);
      // The year is floored to a multiple of the step, so 2026 with step 5 gives 2025. A result
      // below 1 uses the step itself as the year.
      int year = first.year() - first.year() % years;
      if (year < 1) year = years;
      date = QDate(year, 1, 1);
    }
    for (; date.isValid(); date = date.addMonths(months)) {
      const std::int64_t t = QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
      if (t > toMs) break;
      if (t >= fromMs) times.push_back(t);
    }
  }

  QString lastDate;
  for (const std::int64_t t : times) {
    const QDateTime when = Utc(t);
    TimeTick tick;
    tick.ms = t;
    if (step->unit == Unit::kYear) {
      tick.label = when.toString("yyyy");
    } else if (step->unit == Unit::kMonth) {
      tick.label = when.toString("yyyy-MM");
    } else if (step->unit == Unit::kMonthDays || step->length >= kDay) {
      tick.label = when.toString("yyyy-MM-dd");
    } else {
      tick.label = when.toString(step->length >= kMinute ? "HH:mm" : "HH:mm:ss");
      const QString date = when.toString("yyyy-MM-dd");
      if (date != lastDate) tick.dateLabel = date;
      lastDate = date;
    }
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

QString FormatUtc(std::int64_t ms, bool withMillis) {
  return Utc(ms).toString(withMillis ? "yyyy-MM-dd HH:mm:ss.zzz" : "yyyy-MM-dd HH:mm:ss");
}

}  // namespace kestul::ui
