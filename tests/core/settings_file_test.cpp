// The settings file: comments, line ends, spaces and tabs, letter case, the last line winning.
#include "export/settings_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestul::exporting {
namespace {

TEST(ParseSettings, Lines) {
  struct Case {
    std::string file;
    std::optional<std::string> imagePath;
    std::optional<bool> screenshot;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"# comment\r\n\r\nno equals sign\r\n\r\n#SCREENSHOT=NO\r\n", std::nullopt, std::nullopt},
      // The value keeps its letter case; the key matches in any case.
      {"IMAGE_PATH=/home/op/Shots/\r\n", "/home/op/Shots/", std::nullopt},
      {"image_Path=D:\\shots\\", "D:\\shots\\", std::nullopt},
      {"IMAGE_PATH=/home/op/shots", "/home/op/shots", std::nullopt},
      {"   IMAGE_PATH   =   /x y/   \r\n", "/x y/", std::nullopt},
      {"IMAGE_PATH\t=/x/", std::nullopt, std::nullopt},  // a tab is not stripped
      {"IMAGE_PATH=\t/x/ ", "\t/x/", std::nullopt},
      {"IMAGE_PATH=/a=b/", "/a=b/", std::nullopt},
      {"IMAGE_PATH=", "", std::nullopt},
      {"IMAGE_PATH=/home/j\xF6rg/", "/home/j\xF6rg/", std::nullopt},  // Latin-1 bytes kept
      {"SCREENSHOT=yes", std::nullopt, true},
      {" Screenshot =  Yes  ", std::nullopt, true},
      {"SCREENSHOT=NO", std::nullopt, false},
      {"SCREENSHOT=1", std::nullopt, false},
      {"SCREENSHOT=", std::nullopt, false},
      {"SCREENSHOT=YES!", std::nullopt, false},
      {"SCREENSHOT=NO\r\nSCREENSHOT=YES\r\n", std::nullopt, true},  // the last line wins
      {"SCREENSHOT=YES\r\nSCREENSHOT=NO", std::nullopt, false},
      {"IMAGE_PATH=/a/\r\nIMAGE_PATH=/b/\r\n", "/b/", std::nullopt},
      {" #SCREENSHOT=NO", std::nullopt, std::nullopt},  // not a comment, but no known key
      {"#IMAGE_PATH=/a/\r\nIMAGE_PATH=/b/", "/b/", std::nullopt},
      {"OTHER=1\r\nIMAGE_PATH=/b/\r\nSCREENSHOT=no", "/b/", false},
      // A CR alone ends a line too.
      {"SCREENSHOT=NO\rIMAGE_PATH=/x/\r", "/x/", false},
      // Line feeds alone do not end lines: one line, whose value holds the rest.
      {"SCREENSHOT=NO\nIMAGE_PATH=/x/\n", std::nullopt, false},
      {"IMAGE_PATH=/x/\nSCREENSHOT=YES\n", "/x/\nSCREENSHOT=YES\n", std::nullopt},
      // After CR LF a further LF starts the next line's text, so its key does not match.
      {"SCREENSHOT=YES\r\n\nIMAGE_PATH=/x/", std::nullopt, true},
  };
  for (const Case& c : cases) {
    const Settings s = ParseSettings(c.file);
    EXPECT_EQ(s.imagePath, c.imagePath) << c.file;
    EXPECT_EQ(s.screenshotVisible, c.screenshot) << c.file;
  }
}

}  // namespace
}  // namespace kestul::exporting
