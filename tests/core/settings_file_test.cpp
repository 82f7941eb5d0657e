// The settings file: comments, line ends, spaces and tabs, letter case, the last line winning;
// and which files are read at all.
#include "export/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
      // A line feed alone ends a line too, so no value holds a line end.
      {"SCREENSHOT=NO\nIMAGE_PATH=/x/\n", "/x/", false},
      {"IMAGE_PATH=/x/\nSCREENSHOT=YES\n", "/x/", true},
      {"IMAGE_PATH=/x/\n\nSCREENSHOT=NO", "/x/", false},
      // CR LF is one line end; LF CR are two, with an empty line between.
      {"SCREENSHOT=YES\r\n\nIMAGE_PATH=/x/", "/x/", true},
      {"SCREENSHOT=NO\n\rIMAGE_PATH=/x/\r\n", "/x/", false},
  };
  for (const Case& c : cases) {
    const Settings s = ParseSettings(c.file);
    EXPECT_EQ(s.imagePath, c.imagePath) << c.file;
    EXPECT_EQ(s.screenshotVisible, c.screenshot) << c.file;
  }
}

// The archive keys: the path as written, and archiving off only for an explicit "no".
TEST(ParseSettings, ArchiveKeys) {
  struct Case {
    std::string file;
    std::optional<std::string> path;
    std::optional<bool> enabled;
  };
  const Case cases[] = {
      {"IMAGE_PATH=/x/", std::nullopt, std::nullopt},
      {" archive_path = /data/Mission.sqlite \r\n", "/data/Mission.sqlite", std::nullopt},
      {"ARCHIVE=0", std::nullopt, false},
      {"Archive = off\r\n", std::nullopt, false},
      {"ARCHIVE=no", std::nullopt, false},
      {"ARCHIVE=1", std::nullopt, true},
      {"ARCHIVE=YES", std::nullopt, true},
      {"ARCHIVE=0\nARCHIVE_PATH=/a.sqlite\nARCHIVE=1", "/a.sqlite", true},
  };
  for (const Case& c : cases) {
    const Settings s = ParseSettings(c.file);
    EXPECT_EQ(s.archivePath, c.path) << c.file;
    EXPECT_EQ(s.archiveEnabled, c.enabled) << c.file;
  }
}

TEST(ParseSettings, HistoryGapSeconds) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"HISTORY_GAP_S=300", 300.0},
      {"history_gap_s = 2.5\r\n", 2.5},
      {"HISTORY_GAP_S=60\nHISTORY_GAP_S=90", 90.0},  // the last line wins
      {"HISTORY_GAP_S=0", std::nullopt},
      {"HISTORY_GAP_S=-5", std::nullopt},
      {"HISTORY_GAP_S=2,5", std::nullopt},
      {"HISTORY_GAP_S=120s", std::nullopt},
      {"HISTORY_GAP_S=", std::nullopt},
      {"HISTORY_GAP_S=inf", std::nullopt},
  };
  for (const auto& [file, want] : cases)
    EXPECT_EQ(ParseSettings(file).historyGapSeconds, want) << file;
}

// The keys of sharing with the SatNOGS DB: their text as given (checked where it is used),
// and SHARE_FRAMES on only for 1, YES or ON.
TEST(ParseSettings, SatnogsKeys) {
  const Settings s = ParseSettings(
      "callsign = DL1 ABC \nLATITUDE=48.1\nLongitude=-5.6\nLOCATOR=JN58td\nNORAD_ID=99901\n"
      "SATNOGS_URL=http://127.0.0.1:8000/\nSHARE_RATE=0.5\nCALLSIGN=OK1XYZ");
  EXPECT_EQ(s.callsign, "OK1XYZ");
  EXPECT_EQ(s.latitude, "48.1");
  EXPECT_EQ(s.longitude, "-5.6");
  EXPECT_EQ(s.locator, "JN58td");
  EXPECT_EQ(s.noradId, "99901");
  EXPECT_EQ(s.satnogsUrl, "http://127.0.0.1:8000/");
  EXPECT_EQ(s.shareRate, "0.5");
  EXPECT_EQ(s.shareFrames, std::nullopt);
  const std::vector<std::pair<std::string, bool>> switches = {
      {"SHARE_FRAMES=1", true},  {"share_frames = yes", true}, {"SHARE_FRAMES=On", true},
      {"SHARE_FRAMES=0", false}, {"SHARE_FRAMES=", false},     {"SHARE_FRAMES=2", false}};
  for (const auto& [file, want] : switches)
    EXPECT_EQ(ParseSettings(file).shareFrames, want) << file;
}

// Only a regular file of at most 1 MiB is read; a FIFO, a folder, a device or a larger file is
// told about, and none of them makes the reading wait.
TEST(ReadSettingsFile, OnlyRegularFiles) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kestul-settings-" + std::to_string(getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(fs::create_directories(dir));
  const auto write = [](const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  write(dir / "plain.ini", "IMAGE_PATH = /x/\nSCREENSHOT = NO\n");
  write(dir / "big.ini", "SCREENSHOT=NO\r\n" + std::string(kSettingsMaxBytes, '#'));
  ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
  ASSERT_TRUE(fs::create_directory(dir / "folder.ini"));
  fs::create_symlink("/dev/zero", dir / "zero.ini");

  struct Case {
    std::string path;
    bool read;
    std::string note;  // what the file is told to be, or empty
  };
  const std::string irregular = "is not a regular file";
  const Case cases[] = {
      {(dir / "plain.ini").string(), true, ""},
      {(dir / "missing.ini").string(), false, ""},
      {(dir / "big.ini").string(), false, "is larger than 1 MiB"},  // not ours: ignored whole
      {(dir / "fifo.ini").string(), false, irregular},
      {(dir / "folder.ini").string(), false, irregular},
      {(dir / "zero.ini").string(), false, irregular},
  };
  for (const Case& c : cases) {
    const SettingsFileResult result = ReadSettingsFile(c.path);
    EXPECT_EQ(result.settings.has_value(), c.read) << c.path;
    EXPECT_EQ(result.status.IsOk(), c.note.empty()) << c.path;
    if (!c.note.empty()) {
      EXPECT_EQ(result.status.Reason(), c.path + " " + c.note + "; the settings in it are ignored");
    }
  }
  const SettingsFileResult plain = ReadSettingsFile((dir / "plain.ini").string());
  ASSERT_TRUE(plain.settings);
  EXPECT_EQ(plain.settings->imagePath, "/x/");
  EXPECT_EQ(plain.settings->screenshotVisible, false);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kestul::exporting
