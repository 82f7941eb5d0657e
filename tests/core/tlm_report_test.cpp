// The TLM report text and PadRight.
#include "export/tlm_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestul::exporting {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// Width 0 and negative widths leave the text as it is, just as a text already at or past the width
// does.
TEST(PadRight, PadsButNeverShortens) {
  struct Case {
    std::string text;
    std::int16_t width;
    std::string padded;
  };
  const Case cases[] = {
      {"Battery Volt", 18, "Battery Volt      "},
      {"", 3, "   "},
      {"abc", 3, "abc"},
      {"abcdef", 3, "abcdef"},
      {"abc", 0, "abc"},
      {"abc", -5, "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(PadRight(c.text, c.width), c.padded) << c.text;
}

// The report has 50 lines: a title, a rule, a blank line and one line for each of the 47 channels.
// Each channel line is its caption padded to 18, then ": ", the value, a space and the unit.
TEST(TlmReport, FiftyLinesOfTitleRuleAndChannels) {
  ChannelTexts values;
  for (int k = 0; k < 47; ++k) values[k] = "v" + std::to_string(k);
  // "3,14" checks that the value text is written as given, comma and all.
  values[0] = "3,14";
  values[6] = "PHASE3";
  const std::string text = TlmReportText(CatalogueCaptions(), values, CatalogueUnits());
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 50U);
  EXPECT_EQ(lines[0].size(), 52U);
  EXPECT_EQ(lines[0].substr(0, 27), "KESTUL Telemetry Decoder   ");
  EXPECT_EQ(lines[1], std::string(52, '='));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Battery Volt      : 3,14 V");
  EXPECT_EQ(lines[3 + 6], "OBC Mode          : PHASE3 ");
  EXPECT_EQ(lines[3 + 21], "Solar Curr +Yi    : v21 mA");
  EXPECT_EQ(lines[3 + 22], "Solar Curr +Yi    : v22 mA");
  EXPECT_EQ(lines[3 + 40], "Roll Angle        : v40 \xB0");
  EXPECT_EQ(lines[3 + 45], "Angular Rate Z    : v45 \xB0/s");
  for (int k = 0; k < 47; ++k) {
    const std::string& line = lines[static_cast<std::size_t>(3 + k)];
    EXPECT_EQ(line.substr(18, 2), ": ") << line;  // colon in column 19
    // These channels have no unit, so their line ends in the space that comes before the unit.
    const bool noUnit = k == 6 || k == 7 || (k >= 9 && k <= 14) || (k >= 27 && k <= 29);
    EXPECT_EQ(line.back() == ' ', noUnit) << line;
  }
}

// With empty values, the value slot is empty, so two spaces meet. Boot Count has no unit, so its
// line ends in those two spaces.
TEST(TlmReport, EmptyValueBoxes) {
  const std::string text = TlmReportText(CatalogueCaptions(), ChannelTexts{}, CatalogueUnits());
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 50U);
  EXPECT_EQ(lines[3], "Battery Volt      :  V");
  EXPECT_EQ(lines[3 + 9], "Boot Count        :  ");
  EXPECT_EQ(lines[3 + 38], "Ang Rate Y        :  \xB0/s");
}

// A caption of 19 characters is wider than the padding of 18. PadRight leaves it whole, so the
// colon follows it directly and the column lines up no longer.
TEST(TlmReport, LongCaptionIsWrittenWhole) {
  ChannelTexts captions = CatalogueCaptions();
  captions[0] = "A caption of twenty";  // 19 characters
  const std::vector<std::string> lines =
      Lines(TlmReportText(captions, ChannelTexts{}, CatalogueUnits()));
  EXPECT_EQ(lines[3], "A caption of twenty:  V");
}

}  // namespace
}  // namespace kestul::exporting
