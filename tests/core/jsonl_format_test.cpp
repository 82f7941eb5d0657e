// JSON Lines records: the fixed fields, numbers that read back exactly, null for what has no
// value, Latin-1 labels as UTF-8 JSON strings, the lamps, and the writer's value memory.
#include "export/jsonl_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "decode/channel_keys.h"

namespace kestul::exporting {
namespace {

// Channels that have no value hold this quiet NaN. It also seeds the read-back in the number test:
// if `from_chars` writes nothing, NaN never compares equal, so the check fails.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text after "\"key\":" up to the next ',' or '}'.
std::string ValueOf(const std::string& line, const std::string& key) {
  // The closing quote and colon are part of the marker, so "obc_mode" cannot match inside
  // "obc_mode_name". Keys nested in the status object are found as well, because the whole line is
  // searched.
  const std::string marker = "\"" + key + "\":";
  const std::size_t at = line.find(marker);
  // A sentinel that no JSON value can take, so a missing key is never read as an empty value.
  if (at == std::string::npos) return "<missing>";
  const std::size_t start = at + marker.size();
  // If no ',' or '}' follows, npos makes substr run to the end. For example, `"obc_mode":8,`
  // yields "8".
  return line.substr(start, line.find_first_of(",}", start) - start);
}

// A fresh writer per call has no remembered values, so this serves as the reference line in the
// last test.
std::string Line(const RecordOrigin& origin, const ChannelValues& values) {
  std::string out;
  JsonLineWriter().Append(out, origin, values);
  return out;
}

TEST(JsonLines, RecordHasFixedFieldsChannelsModesAndLamps) {
  ChannelValues values{};
  values[0] = 8.21;
  values[2] = kNaN;
  values[6] = 8;   // SAFE
  values[7] = 1;   // CMD
  values[13] = 5;  // lamps 0 and 2
  values[38] = -std::numeric_limits<double>::infinity();
  RecordOrigin origin{"2024-05-14 06:31:12", 1715668272000, "kiss", ""};
  const std::string line = Line(origin, values);

  // An rfind at position 0 is a prefix test. The ISO time, built from the millis, comes first,
  // then label, source and station, then channel 0.
  EXPECT_EQ(line.rfind("{\"time\":\"2024-05-14T06:31:12Z\",\"label\":\"2024-05-14 06:31:12\","
                       "\"source\":\"kiss\",\"station\":\"\",\"battery_volt\":8.21,",
                       0),
            0u)
      << line;
  EXPECT_EQ(line.back(), '\n');
  // There is exactly one newline, and it is the last character.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  for (const char* key : ChannelKeys()) EXPECT_NE(ValueOf(line, key), "<missing>") << key;
  // Both the NaN and the negative infinity come out as JSON null.
  EXPECT_EQ(ValueOf(line, "battery_curr"), "null");
  EXPECT_EQ(ValueOf(line, "ang_rate_y"), "null");
  // A mode is written twice: as its number and as its name, so 8 gives "SAFE" and mode_change 1
  // gives "CMD".
  EXPECT_EQ(ValueOf(line, "obc_mode"), "8");
  EXPECT_EQ(ValueOf(line, "obc_mode_name"), "\"SAFE\"");
  EXPECT_EQ(ValueOf(line, "mode_change_name"), "\"CMD\"");
  // The lamps sit in a nested status object. The word 5 is binary 101, so the first lamp is true,
  // the second false and the third true.
  const std::size_t status = line.find(",\"status\":{\"iridium_dcd\":true,");
  ASSERT_NE(status, std::string::npos) << line;
  EXPECT_EQ(ValueOf(line, "iridium_cts"), "false");
  EXPECT_EQ(ValueOf(line, "accel_data_ready"), "true");
  EXPECT_EQ(ValueOf(line, "platform_i2c"), "false");
  // Inside the object the lamp keys drop their "status." prefix.
  EXPECT_EQ(line.find("status."), std::string::npos);
  // The last lamp is false, then the status object and the record close.
  EXPECT_EQ(line.substr(line.size() - 4), "e}}\n");

  // A mode value without a name gives null for the name, not an empty string.
  values[6] = 9;  // no name
  EXPECT_EQ(ValueOf(Line(origin, values), "obc_mode_name"), "null");
}

TEST(JsonLines, TimeOnlyWithUtcTimeAndInIsoForm) {
  struct Case {
    std::int64_t millis;
    const char* text;
  };
  // Fractional milliseconds appear with three digits only when they are nonzero, so 7 ms gives
  // ".007". The value -1 ms floors into the previous second, giving ".999".
  const Case cases[] = {{0, "1970-01-01T00:00:00Z"},
                        {1715668272000, "2024-05-14T06:31:12Z"},
                        {1715668272345, "2024-05-14T06:31:12.345Z"},
                        {1715668272007, "2024-05-14T06:31:12.007Z"},
                        {-1, "1969-12-31T23:59:59.999Z"},
                        {951782400000, "2000-02-29T00:00:00Z"},
                        {253402300799000, "9999-12-31T23:59:59Z"},
                        {-62135596800000, "0001-01-01T00:00:00Z"}};
  for (const Case& c : cases) {
    const std::string line = Line({"x", c.millis, "live", ""}, ChannelValues{});
    // 9 is the length of `{"time":"` and 2 covers the closing quote and comma.
    EXPECT_EQ(line.substr(0, 9 + std::string(c.text).size() + 2),
              std::string("{\"time\":\"") + c.text + "\",")
        << c.millis;
  }
  // With kNoUtcTime the time field is left out entirely, and the record opens with the label as
  // given.
  EXPECT_EQ(Line({"GARBAGE", kNoUtcTime, "kiss", ""}, ChannelValues{}).rfind("{\"label\":", 0), 0u);
}

TEST(JsonLines, NumbersAreShortestAndReadBackExactly) {
  // The cases include the smallest subnormal, the smallest normal with a minus sign, negative
  // zero, 1e21, and a sum that is not exactly 0.3.
  const double numbers[] = {
      0.1,  8.21,          1.0 / 3.0, 1e300, -2.2250738585072014e-308, 4.9e-324, 17, -65536,
      1e21, 123456789.125, -0.0,      5e-5,  0.30000000000000004};
  for (const double number : numbers) {
    ChannelValues values{};
    values[1] = number;
    const std::string text = ValueOf(Line({"", kNoUtcTime, "kiss", ""}, values), "obc_temp");
    double back = kNaN;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    // The whole text must parse as one double, with no trailing characters.
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    EXPECT_EQ(back, number) << text;
    EXPECT_EQ(text.find(','), std::string::npos);
    // No more significant digits than the shortest form of std::to_chars.
    char shortest[64];
    // Scientific to_chars without a precision gives the shortest form that round-trips. Its digit
    // count is the characters before 'e', minus the point and the sign; for example "8.21e+00"
    // gives 3.
    const auto end =
        std::to_chars(shortest, shortest + sizeof shortest, number, std::chars_format::scientific)
            .ptr;
    const std::string sci(shortest, end);
    const std::size_t digits =
        sci.find('e') - (sci.find('.') == std::string::npos ? 0 : 1) - (number < 0 ? 1 : 0);
    const std::string mantissa = text.substr(0, text.find('e'));
    // Leading zeros of 0.000x and trailing zeros of a whole number are not significant.
    std::string stripped;
    // Only digits of the mantissa are kept. For 5e-5 written as "0.00005", stripping the zeros on
    // both sides leaves one significant digit.
    for (const char c : mantissa) {
      if (c >= '0' && c <= '9') stripped += c;
    }
    const std::size_t first = stripped.find_first_not_of('0');
    const std::size_t last = stripped.find_last_not_of('0');
    const std::size_t ours = first == std::string::npos ? 1 : last - first + 1;
    // Zero is skipped, because its sign would throw off the digit arithmetic.
    if (number != 0) {
      EXPECT_LE(ours, digits) << text << " against " << sci;
    }
  }
  ChannelValues values{};
  values[1] = -0.0;
  // Negative zero is written as plain "0". It still reads back equal, since -0.0 == 0.0.
  EXPECT_EQ(ValueOf(Line({"", kNoUtcTime, "kiss", ""}, values), "obc_temp"), "0");
}

TEST(JsonLines, TextsBecomeEscapedUtf8) {
  struct Case {
    std::string label;
    std::string station;
    const char* labelJson;
    const char* stationJson;
  };
  const Case cases[] = {
      {"12\xB0 \"q\" \\", "Ume\xC3\xA5", "\"12\xC2\xB0 \\\"q\\\" \\\\\"", "\"Ume\xC3\xA5\""},
      {std::string("a\x01\tb\x7F", 5), "Ume\xE5", "\"a\\u0001\\tb\x7F\"", "\"Ume\xC3\xA5\""},
      {"\xFF\xE9", "\xC3(", "\"\xC3\xBF\xC3\xA9\"", "\"\xC3\x83(\""},
  };
  for (const Case& c : cases) {
    const std::string line = Line({c.label, kNoUtcTime, "satnogs", c.station}, ChannelValues{});
    // Requiring the trailing comma makes sure the whole escaped value matched, not just a prefix
    // of it.
    EXPECT_NE(line.find(std::string("\"label\":") + c.labelJson + ","), std::string::npos)
        << line.substr(0, 80);
    EXPECT_NE(line.find(std::string("\"station\":") + c.stationJson + ","), std::string::npos)
        << line.substr(0, 80);
  }
}

TEST(JsonLines, RememberedValuesFollowEveryChange) {
  // The writer copies a repeated value's text: A, B, A must give the lines of fresh writers.
  ChannelValues a{};
  ChannelValues b{};
  for (int i = 0; i < kChannelCount; ++i) {
    a[static_cast<std::size_t>(i)] = i * 1.25;
    // Even channels are equal in a and b while odd ones differ, so each record mixes repeated and
    // changed values.
    b[static_cast<std::size_t>(i)] = i % 2 == 0 ? i * 1.25 : -i * 1000.5;
  }
  a[13] = 3;
  // 67108863 sets every bit up to bit 25, against 3 in a.
  b[13] = 67108863;
  const RecordOrigin origin{"l", 1000, "kiss", "st"};
  JsonLineWriter writer;
  std::string out;
  // One writer is reused across all four records, so its remembered values carry over between
  // them.
  for (const ChannelValues* v : {&a, &b, &a, &b}) writer.Append(out, origin, *v);
  // The reused writer's output must equal four lines from fresh writers.
  EXPECT_EQ(out, Line(origin, a) + Line(origin, b) + Line(origin, a) + Line(origin, b));
}

}  // namespace
}  // namespace kestul::exporting
