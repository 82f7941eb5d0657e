// The shortest number text of JSON Lines and line protocol, byte for byte the text of the
// trial divisions it replaced: random doubles of every bit pattern, decimals of every size,
// the values the decoder gives for random frames, and the edges (zeros, the smallest and
// largest doubles, whole numbers around 2^53, the bounds of the four-decimal path).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "decode/frame_decoder.h"
#include "export/record_text.h"
#include "support/shortest_number_reference.h"

namespace kestul::exporting {
namespace {

// The value's text now and by the trial divisions; empty when they agree.
std::string Difference(double value) {
  char now[kShortestNumberMax + 8];
  char trials[kShortestNumberMax + 8];
  const std::string a(now, WriteShortestNumber(now, value));
  const std::string b(trials, testsupport::WriteShortestNumberByTrials(trials, value));
  if (a == b) return "";
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.17g", value);
  return std::string(shown) + ": \"" + a + "\", not \"" + b + "\"";
}

// Checks every value, telling at most a few that differ.
template <typename Values>
void ExpectSameTexts(const Values& values, const char* what) {
  int told = 0;
  std::int64_t differing = 0;
  for (const double value : values) {
    const std::string difference = Difference(value);
    if (difference.empty()) continue;
    ++differing;
    if (told++ < 5) ADD_FAILURE() << what << ": " << difference;
  }
  EXPECT_EQ(differing, 0) << what;
}

TEST(ShortestNumber, EdgesAsBefore) {
  const double kMin = std::numeric_limits<double>::min();
  const double kMax = std::numeric_limits<double>::max();
  const double kTiny = std::numeric_limits<double>::denorm_min();
  const double kBound = 68719476736.0;  // 2^36, where the four-decimal path ends
  const double values[] = {0.0,
                           -0.0,
                           kMin,
                           -kMin,
                           kMax,
                           -kMax,
                           kTiny,
                           1e-300,
                           5e-5,
                           4.9999999999999996e-5,
                           5.0000000000000002e-5,
                           1e-4,
                           0.0001,
                           0.00015,
                           0.0005,
                           -0.0005,
                           0.1,
                           0.30000000000000004,
                           1.0 / 3.0,
                           8.21,
                           17,
                           -65536,
                           99999.99995,
                           123456789.125,
                           1e6,
                           1e15,
                           1e21,
                           1e300,
                           std::nextafter(kBound, 0),
                           kBound,
                           std::nextafter(kBound, 1e300),
                           kBound + 0.5,
                           kBound - 0.0001,
                           9007199254740991.0,
                           9007199254740992.0,
                           9007199254740994.0,
                           4503599627370495.5,
                           900719925474099.1,
                           90071992547409.92,
                           9007199254740.993,
                           900719925474.0993};
  for (const double value : values) {
    EXPECT_EQ(Difference(value), "");
    EXPECT_EQ(Difference(-value), "");
  }
}

TEST(ShortestNumber, RandomDoublesAsBefore) {
  std::mt19937_64 random(2025);
  std::vector<double> values;
  // Every bit pattern that is a finite double.
  while (values.size() < 400000) {
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
  }
  ExpectSameTexts(values, "bit patterns");
  // Magnitudes 1e-7 .. 1e17, with 1 to 17 significant digits, and decimals k / 10^d.
  values.clear();
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 400000; ++i) {
    const double power = std::pow(10.0, static_cast<int>(random() % 25) - 7);
    values.push_back(mantissa(random) * power);
    const int digits = 1 + static_cast<int>(random() % 17);
    values.push_back(std::round(mantissa(random) * std::pow(10.0, digits - 1)) * power /
                     std::pow(10.0, digits - 1));
    const std::int64_t whole = static_cast<std::int64_t>(random() >> (random() % 64));
    values.push_back(static_cast<double>(whole) / std::pow(10.0, static_cast<int>(random() % 6)));
  }
  ExpectSameTexts(values, "magnitudes and decimals");
}

// Every channel's values as the decoder gives them for frames of random bytes.
TEST(ShortestNumber, DecodedValuesAsBefore) {
  std::mt19937_64 random(7);
  std::vector<double> values;
  FrameBuffer buffer;
  std::uint8_t frame[1 + kTelemetryCount] = {};
  for (int i = 0; i < 40000; ++i) {
    for (std::size_t j = 1; j < sizeof frame; ++j) frame[j] = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(buffer.LoadFrame(frame, sizeof frame));
    ChannelValues decoded{};
    DecodeValues(buffer, decoded);
    values.insert(values.end(), decoded.begin(), decoded.end());
  }
  ExpectSameTexts(values, "decoded values");
}

}  // namespace
}  // namespace kestul::exporting
