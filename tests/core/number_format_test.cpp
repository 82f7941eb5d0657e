// Number texts: whole-number rounding, the "0.00" pattern, the 15-digit general format (checked
// against the C library's "%.15G" over many values) and each channel's display text.
#include "export/number_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decode/frame_decoder.h"
#include "support/field_packing.h"
#include "support/literal_decoder.h"

namespace kestul::exporting {
namespace {

using testsupport::ConvertField;

// What printf makes of the value with "%.15G" (the test runs in the "C" locale), with the
// decimal point swapped for the separator.
std::string Reference(double value, char separator) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15G", value);
  std::string result(text);
  for (char& c : result) {
    if (c == '.') c = separator;
  }
  return result;
}

TEST(RoundHalfEven32, NearestWithHalvesToEvenAndClamps) {
  struct Case {
    double value;
    std::int32_t rounded;
  };
  const Case cases[] = {
      {0.0, 0},
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.49999999999999994, 0},
      {1.5000000000000002, 2},
      {-0.5, 0},
      {-1.2, -1},
      {-1.7, -2},
      {12.0, 12},
      {2147483646.5, 2147483646},
      {2147483647.4, 2147483647},
      {-2147483647.5, -2147483647 - 1},
      {1e10, 2147483647},
      {-1e10, -2147483647 - 1},
      {std::numeric_limits<double>::infinity(), 2147483647},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven32(c.value), c.rounded) << c.value;
}

TEST(FormatGeneral15, Examples) {
  struct Case {
    double value;
    const char* point;
    const char* comma;
  };
  const Case cases[] = {
      {25.0, "25", "25"},
      {3.3, "3.3", "3,3"},
      {0.1 * 3, "0.3", "0,3"},
      {2.0 / 3, "0.666666666666667", "0,666666666666667"},
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {12.0, "12", "12"},
      {-5.0, "-5", "-5"},
      {-0.25, "-0.25", "-0,25"},
      {-2147483648.0, "-2147483648", "-2147483648"},
      {1e15, "1E+15", "1E+15"},
      {1.5e15, "1.5E+15", "1,5E+15"},
      {999999999999999.0, "999999999999999", "999999999999999"},
      {999999999999999.9, "1E+15", "1E+15"},
      {123456789012345.5, "123456789012346", "123456789012346"},  // a tie, to even
      {123456789012344.5, "123456789012344", "123456789012344"},
      {1e-5, "1E-05", "1E-05"},
      {0.0001, "0.0001", "0,0001"},
      {0.00012345, "0.00012345", "0,00012345"},
      {9.99999999999999e-5, "9.99999999999999E-05", "9,99999999999999E-05"},
      {9.999999999999999e-5, "0.0001", "0,0001"},  // rounds up into fixed form
      {1e100, "1E+100", "1E+100"},
      {-1.25e-300, "-1.25E-300", "-1,25E-300"},
      {5e-324, "4.94065645841247E-324", "4,94065645841247E-324"},
      {DBL_MAX, "1.79769313486232E+308", "1,79769313486232E+308"},
      {528.5093 - 0.5431 * 3, "526.88", "526,88"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatGeneral15(c.value, '.'), c.point) << c.point;
    EXPECT_EQ(FormatGeneral15(c.value, ','), c.comma) << c.comma;
  }
}

TEST(FormatGeneral15, NonFiniteValues) {
  EXPECT_EQ(FormatGeneral15(std::numeric_limits<double>::infinity(), '.'), "INF");
  EXPECT_EQ(FormatGeneral15(-std::numeric_limits<double>::infinity(), '.'), "-INF");
  EXPECT_EQ(FormatGeneral15(std::numeric_limits<double>::quiet_NaN(), '.'), "NAN");
}

// Compares every value of the list with printf, with both separators; reports the first few
// differences with the value's exact bits.
void ExpectSameAsPrintf(const std::vector<double>& values, const char* what) {
  int failures = 0;
  std::size_t index = 0;
  for (const double v : values) {
    if (v == 0.0 || !std::isfinite(v)) continue;
    const char separator = (++index & 1) != 0 ? ',' : '.';
    const std::string expected = Reference(v, separator);
    const std::string actual = FormatGeneral15(v, separator);
    if (actual != expected && ++failures <= 10) {
      char exact[64];
      std::snprintf(exact, sizeof exact, "%.17g", v);
      ADD_FAILURE() << what << ": " << exact << " gives " << actual << ", printf " << expected;
    }
  }
  EXPECT_EQ(failures, 0) << what;
}

TEST(FormatGeneral15, SameAsPrintfForRandomValuesOfEveryMagnitude) {
  std::mt19937_64 random(20200121);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::vector<double> values;
  // Decimal magnitudes from 1e-12 to 1e20, crossing both ends of the fixed form.
  for (int e = -12; e <= 20; ++e) {
    for (int i = 0; i < 8000; ++i) {
      const double v = mantissa(random) * std::pow(10.0, e);
      values.push_back((i & 1) != 0 ? -v : v);
    }
  }
  // Whole numbers of 1 to 16 digits.
  for (int digits = 1; digits <= 16; ++digits) {
    const auto top = static_cast<std::uint64_t>(std::pow(10.0, digits));
    for (int i = 0; i < 2000; ++i) {
      const double v = static_cast<double>(top / 10 + random() % (top - top / 10));
      values.push_back((i & 1) != 0 ? -v : v);
    }
    values.push_back(static_cast<double>(top));
    values.push_back(static_cast<double>(top - 1));
  }
  // Any bit pattern (subnormals and the widest exponents included).
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
  }
  ExpectSameAsPrintf(values, "random");
}

TEST(FormatGeneral15, SameAsPrintfNearRoundingEdges) {
  std::mt19937_64 random(15);
  std::vector<double> values;
  // Decimals of 16 significant digits ending in 5, which sit on or next to a tie at 15 digits,
  // with their neighbours; and values just below and above every power of ten.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t digits = 1000000000000000ULL + random() % 9000000000000000ULL;
    const double whole = static_cast<double>(digits / 10 * 10 + 5);
    for (int e = -20; e <= 4; e += 3) {
      const double v = whole * std::pow(10.0, e);
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, 1e300));
    }
  }
  for (int e = -30; e <= 30; ++e) {
    double v = std::pow(10.0, e);
    for (int step = 0; step < 40; ++step) v = std::nextafter(v, 0.0);
    for (int step = 0; step < 80; ++step) {
      values.push_back(v);
      values.push_back(v * 0.999999999999999);
      values.push_back(v * 9.99999999999999);
      v = std::nextafter(v, 1e300);
    }
  }
  // Decimals of up to four decimals in every decade from 1e-4 to 1e11, moved by up to 64 units
  // in the last place, and moved by about half a unit of the 15th digit (where a short text
  // stops being the right one).
  for (int e = -4; e <= 10; ++e) {
    for (int i = 0; i < 300; ++i) {
      const double scale = std::pow(10.0, e + 4);
      const double r =
          std::floor(scale + static_cast<double>(random() % 1000000) / 1e6 * 9 * scale);
      const double d = r / 1e4;
      double up = d;
      double down = d;
      for (int step = 0; step < 64; ++step) {
        values.push_back(up);
        values.push_back(down);
        up = std::nextafter(up, 1e300);
        down = std::nextafter(down, 0.0);
      }
      const double halfStep = 0.5 * std::pow(10.0, e - 14);
      for (const double target : {d + halfStep, d - halfStep}) {
        double v = target;
        for (int step = 0; step < 8; ++step) v = std::nextafter(v, 0.0);
        for (int step = 0; step < 16; ++step) {
          values.push_back(v);
          v = std::nextafter(v, 1e300);
        }
      }
    }
  }
  // Exact halves of whole numbers around 15 digits.
  for (std::uint64_t n = 99999999999990ULL; n < 100000000000010ULL; ++n) {
    values.push_back(static_cast<double>(n) + 0.5);
    values.push_back(static_cast<double>(n * 10 + 5));
  }
  ExpectSameAsPrintf(values, "edges");
}

TEST(FormatGeneral15, SameAsPrintfForEveryDecodedFieldValue) {
  // Every value a field of up to 16 bits can give through its conversion, and a spread of the
  // 26- and 32-bit fields.
  std::vector<double> values;
  const auto& layout = TelemetryLayout();
  for (const FieldSpec& field : layout) {
    if (field.width <= 16) {
      for (std::int32_t x = 0; x < (1 << field.width); ++x) {
        values.push_back(ConvertField(field.conversion, x));
      }
    } else {
      std::mt19937 random(static_cast<unsigned>(field.start));
      for (int i = 0; i < 20000; ++i) {
        values.push_back(ConvertField(field.conversion, static_cast<std::int32_t>(random())));
      }
    }
  }
  ExpectSameAsPrintf(values, "decoded");
}

TEST(FormatFixed2, TwoDecimalsWithEitherSeparator) {
  struct Case {
    double value;
    const char* point;
  };
  const Case cases[] = {
      {3.14159, "3.14"},
      {-0.5, "-0.50"},
      {0.0, "0.00"},
      {-0.0, "0.00"},
      {-0.001, "-0.00"},  // a negative number keeps its sign even when it rounds to zero
      {-1e-9, "-0.00"},
      {-0.004999, "-0.00"},
      {-0.005, "-0.01"},
      {0.004999, "0.00"},
      {0.005, "0.01"},
      {0.5, "0.50"},
      {12.0, "12.00"},
      {2.675, "2.68"},  // the double is just below, but its 15 digits read 2.675
      {1.005, "1.01"},
      {-1.005, "-1.01"},
      {999.995, "1000.00"},
      {0.1 * 3, "0.30"},
      {123456.789, "123456.79"},
      {-4636.0085, "-4636.01"},
      {9999999999999.99, "9999999999999.99"},
      {99999999999999.99, "100000000000000.00"},  // 15 digits first
      {1e15, "1000000000000000.00"},
      {-1.5e20, "-150000000000000000000.00"},
      {1e-9, "0.00"},
      {5e-324, "0.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFixed2(c.value, '.'), c.point) << c.point;
    std::string comma = c.point;
    comma[comma.find('.')] = ',';
    EXPECT_EQ(FormatFixed2(c.value, ','), comma) << c.point;
  }
}

TEST(DisplayText, EachChannelByItsRule) {
  struct Case {
    int channel;
    double value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {0, 3.14159, "3,14"},
      {0, -0.5, "-0,50"},
      {5, 0.0, "0,00"},
      {46, 1234.0, "1234,00"},
      {6, 0.0, "INIT"},
      {6, 4.0, "PHASE3"},
      {6, 6.0, "PHASE3"},
      {6, 8.0, "SAFE"},
      {6, 9.0, std::nullopt},
      {6, 12.0, std::nullopt},
      {6, 0.5, std::nullopt},
      {7, 0.0, "RESET"},
      {7, 7.0, "THERM"},
      {7, 8.0, std::nullopt},
      {8, 0.0, "0"},
      {8, -1234567.0, "-1234567"},
      {9, 12.0, "12"},
      {10, 2.5, "2"},
      {11, 3.5, "4"},
      {14, 8191.0, "8191"},
      {13, 0.0, "0"},
      {13, 255.0, "FF"},
      {13, 67108863.0, "3FFFFFF"},
      {13, 5.0, "5"},
      {13, -1.0, "FFFFFFFF"},
      {13, 10.5, "A"},
      {-1, 1.0, std::nullopt},
      {47, 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayText(c.channel, c.value, ','), c.text) << c.channel << " " << c.value;
  }
}

TEST(DisplayText, AllZeroRecord) {
  for (int k = 0; k < 47; ++k) {
    const std::optional<std::string> text = DisplayText(k, 0.0, '.');
    ASSERT_TRUE(text.has_value()) << k;
    if (k == 6) {
      EXPECT_EQ(*text, "INIT");
    } else if (k == 7) {
      EXPECT_EQ(*text, "RESET");
    } else if (k >= 8 && k <= 14) {
      EXPECT_EQ(*text, "0") << k;
    } else {
      EXPECT_EQ(*text, "0.00") << k;
    }
  }
}

TEST(DisplayText, NegativeValueThatRoundsToZeroKeepsItsSign) {
  // Raw 1538 on the three CC current channels decodes to about -0.001.
  for (const int channel : {30, 31, 32}) {
    FrameBuffer frame;
    ASSERT_TRUE(frame.LoadFrame(testsupport::TelemetryFrame({{channel, 1538}})));
    ChannelValues values{};
    DecodeValues(frame, values);
    const double value = values[static_cast<std::size_t>(channel)];
    ASSERT_LT(value, 0.0) << channel;
    EXPECT_EQ(DisplayText(channel, value, '.'), std::optional<std::string>("-0.00")) << channel;
    EXPECT_EQ(DisplayText(channel, value, ','), std::optional<std::string>("-0,00")) << channel;
  }
}

}  // namespace
}  // namespace kestul::exporting
