// Reception times from label texts, and labels from reception times.
#include "frame/reception.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace kestul {
namespace {

// Reads `count` decimal digits starting at `at`, failing on the first non-digit; the caller has
// already checked the length, so the range stays inside the text.
bool Digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// Writes a value 0..99 as exactly two digits, with a leading zero below 10, and returns the
// position after them.
char* TwoDigits(char* out, unsigned value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// Days since 1970-01-01 to a proleptic Gregorian date, in whole 400-year eras so that every
// count of days is exact.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;  // from 1970-01-01 to 0000-03-01, the start of an era
  // Floor division for negative counts: a day just before 0000-03-01 falls in era -1 rather than
  // era 0, which keeps dayOfEra in 0..146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);  // 0..146096
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthFromMarch = (5 * dayOfYear + 2) / 153;  // 0..11
  day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  // The +1 is there because January and February end the year that starts in March. Traced for
  // days 0: days becomes 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
  // monthFromMarch 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Howard Hinnant's days_from_civil: eras of 400 years, the year starting in March.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // The reverse trace: 1970-01-01 becomes year 1969 in March counting, era 4, yearOfEra 369,
  // dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

std::int64_t UtcMillisFromLabel(std::string_view label) {
  if (label.size() != 19 || label[4] != '-' || label[7] != '-' || label[10] != ' ' ||
      label[13] != ':' || label[16] != ':') {
    return kNoUtcTime;
  }
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(label, 0, 4, year) || !Digits(label, 5, 2, month) || !Digits(label, 8, 2, day) ||
      !Digits(label, 11, 2, hour) || !Digits(label, 14, 2, minute) ||
      !Digits(label, 17, 2, second)) {
    return kNoUtcTime;
  }
  static constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Year 0 is refused here; the day's range depends on the month, so it is checked only after the
  // month is known to be valid.
  if (year == 0 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) {
    return kNoUtcTime;
  }
  // February gains a day in leap years: 2000-02-29 and 2024-02-29 pass, 1900-02-29 is refused.
  const unsigned monthDays = kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day < 1 || day > monthDays) return kNoUtcTime;
  const std::int64_t days = DaysFromCivil(year, month, day);
  // Whole seconds only, so the result is a multiple of 1000; labels before 1970 give negative
  // counts.
  return ((days * 24 + hour) * 60 + minute) * 60000 + std::int64_t{second} * 1000;
}

std::string UtcLabelFromMillis(std::uint64_t millis) {
  // Fits easily: 2^64 ms are about 1.8e16 seconds.
  return UtcLabelFromSeconds(static_cast<std::int64_t>(millis / 1000));
}

std::string UtcLabelFromSeconds(std::int64_t seconds) {
  // Whole days rounded down, so that a time before 1970 falls on its own day.
  std::int64_t days = seconds / 86400;
  // Division truncates toward zero, so for -1 seconds days is first 0; stepping back gives day -1
  // and secondOfDay 86399, printed as 1969-12-31 23:59:59.
  if (seconds % 86400 < 0) --days;
  const auto secondOfDay = static_cast<unsigned>(seconds - days * 86400);
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02u %02u:%02u:%02u", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

char* WriteIsoUtc(char* out, std::int64_t utcMillis) {
  std::int64_t days = utcMillis / 86400000;
  std::int64_t millisOfDay = utcMillis % 86400000;
  // The same floor step in milliseconds: -1 becomes day -1 with 86399999 ms, written as
  // 1969-12-31T23:59:59.999Z.
  if (millisOfDay < 0) {
    millisOfDay += 86400000;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  // Years 0..9999 are zero-padded to four digits as two pairs; others go through to_chars, which
  // writes a minus sign for negative years.
  if (year >= 0 && year <= 9999) {
    const auto y = static_cast<unsigned>(year);
    out = TwoDigits(out, y / 100);
    out = TwoDigits(out, y % 100);
  } else {
    out = std::to_chars(out, out + 20, year).ptr;
  }
  *out++ = '-';
  out = TwoDigits(out, month);
  *out++ = '-';
  out = TwoDigits(out, day);
  *out++ = 'T';
  const auto seconds = static_cast<unsigned>(millisOfDay / 1000);
  const auto millis = static_cast<unsigned>(millisOfDay % 1000);
  out = TwoDigits(out, seconds / 3600);
  *out++ = ':';
  out = TwoDigits(out, seconds / 60 % 60);
  *out++ = ':';
  out = TwoDigits(out, seconds % 60);
  // Three fraction digits with leading zeros: 5 ms is written as .005, 450 ms as .450.
  if (millis != 0) {
    *out++ = '.';
    *out++ = static_cast<char>('0' + millis / 100);
    out = TwoDigits(out, millis % 100);
  }
  *out++ = 'Z';
  return out;
}

}  // namespace kestul
