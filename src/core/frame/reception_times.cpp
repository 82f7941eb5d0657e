// Typed UTC times: see reception_times.h.
#include "frame/reception_times.h"

#include "frame/reception.h"

namespace kestul {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// A time as typed: the instant and the length of the last unit written.
struct TypedTime {
  std::int64_t utcMillis = 0;
  std::int64_t unitMillis = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads text from the front: digits, one character, blanks.
class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_at == m_text.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_text[m_at]; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(m_text[m_at])) ++m_at;
  }
  // `count` digits as a number.
  bool Digits(std::size_t count, int& value) {
    // m_at never passes the text's size, so this subtraction cannot wrap; on a non-digit the
    // position stays put, though value may already hold part of the number.
    if (m_text.size() - m_at < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = m_text[m_at + i];
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    m_at += count;
    return true;
  }
  bool Take(char wanted) {
    if (Peek() != wanted) return false;
    ++m_at;
    return true;
  }
  // The upper case letter or its lower case.
  bool TakeLetter(char upper) {
    if (Peek() != upper && Peek() != static_cast<char>(upper - 'A' + 'a')) return false;
    ++m_at;
    return true;
  }

 private:
  std::string_view m_text;
  std::size_t m_at = 0;
};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

std::optional<TypedTime> ParseTyped(std::string_view text) {
  Reader in(text);
  in.SkipBlanks();
  int year = 0, month = 0, day = 0;
  if (!in.Digits(4, year) || !in.Take('-') || !in.Digits(2, month) || !in.Take('-') ||
      !in.Digits(2, day)) {
    return std::nullopt;
  }
  // month is checked before DaysInMonth uses it as an index, so the order of these tests matters.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  TypedTime typed;
  typed.utcMillis =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kDay;
  typed.unitMillis = kDay;
  // The time of day after "T" or one space: HH:MM, then :SS and a fraction, each optional.
  Reader time = in;
  int hour = 0, minute = 0;
  // The time is tried on a copy, so a date followed by something that is not a time leaves `in`
  // just after the date, where the zone and end checks decide.
  if ((time.TakeLetter('T') || time.Take(' ')) && time.Digits(2, hour) && time.Take(':') &&
      time.Digits(2, minute)) {
    if (hour > 23 || minute > 59) return std::nullopt;
    in = time;
    typed.utcMillis += hour * kHour + minute * kMinute;
    typed.unitMillis = kMinute;
    if (in.Take(':')) {
      int second = 0;
      if (!in.Digits(2, second) || second > 59) return std::nullopt;
      typed.utcMillis += second * kSecond;
      typed.unitMillis = kSecond;
      if (in.Take('.') || in.Take(',')) {
        int digits = 0;
        int fraction = 0;
        // At most three digits are read; a fourth stays unread and fails the end check, so
        // "12:00:00.1234" is refused.
        for (int digit = 0; digits < 3 && in.Digits(1, digit); ++digits) {
          fraction = fraction * 10 + digit;
        }
        if (digits == 0) return std::nullopt;
        typed.unitMillis = digits == 1 ? 100 : digits == 2 ? 10 : 1;
        // Traced: ".5" gives digits 1, unit 100 and adds 500 ms; ".05" gives unit 10 and adds 50
        // ms.
        typed.utcMillis += fraction * typed.unitMillis;
      }
    }
  }
  // The zone: an offset of hours and optional minutes, or Z (UTC, as text without a zone).
  in.SkipBlanks();
  const char sign = in.Peek();
  if (sign == '+' || sign == '-') {
    in.Take(sign);
    int hours = 0, minutes = 0;
    if (!in.Digits(2, hours)) return std::nullopt;
    // Minutes may follow after a colon or directly, as "+05:30" or "+0530"; "+05" alone means no
    // minutes.
    if ((in.Take(':') || IsDigit(in.Peek())) && !in.Digits(2, minutes)) return std::nullopt;
    if (hours > 23 || minutes > 59) return std::nullopt;
    const std::int64_t offset = hours * kHour + minutes * kMinute;
    // An offset east of UTC is subtracted: "2024-05-14T08:00+02:00" becomes 06:00 UTC.
    typed.utcMillis += sign == '-' ? offset : -offset;
  } else {
    // The result is ignored, so a missing Z is allowed; any other letter stays unread and fails
    // the end check.
    in.TakeLetter('Z');
  }
  in.SkipBlanks();
  if (!in.AtEnd()) return std::nullopt;
  return typed;
}

}  // namespace

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  const std::optional<TypedTime> typed = ParseTyped(text);
  if (!typed) return std::nullopt;
  return typed->utcMillis;
}

std::optional<std::int64_t> ParseUtcRangeEnd(std::string_view text) {
  const std::optional<TypedTime> typed = ParseTyped(text);
  if (!typed) return std::nullopt;
  // The end is exclusive and follows the precision typed: "2024-05-14" ends at the start of
  // 2024-05-15, "2024-05-14 12:30" at 12:31:00.000.
  return typed->utcMillis + typed->unitMillis;
}

}  // namespace kestul
