// Reception times from label texts.
#include "frame/reception.h"

namespace kestul {
namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Howard Hinnant's days_from_civil: eras of 400 years, the year starting in March.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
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
  if (year == 0 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) {
    return kNoUtcTime;
  }
  const unsigned monthDays = kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day < 1 || day > monthDays) return kNoUtcTime;
  const std::int64_t days = DaysFromCivil(year, month, day);
  return ((days * 24 + hour) * 60 + minute) * 60000 + std::int64_t{second} * 1000;
}

}  // namespace kestul
