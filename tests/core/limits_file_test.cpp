// The limits file: the documented example, every kind of bad line told with its line number
// while the rest still applies, line ends, the red range containing the yellow one, the file
// limits and where the file is found.
#include "limits/limits_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decode/channel_catalogue.h"
#include "decode/channel_keys.h"

namespace kestul {
namespace {

// Turns a lamp key into an index into LimitSet::lamps.
std::size_t Lamp(const char* key) { return static_cast<std::size_t>(FindLampByKey(key)); }

TEST(ParseLimits, TheDocumentedExample) {
  const LimitsResult result = ParseLimits(
      "[battery_volt]\n"
      "yellow = 6.8 .. 8.4      ; allowed range, inclusive\n"
      "red    = 6.0 .. 8.6\n"
      "persistence = 2          ; samples in a row\n"
      "deadband = 0.05\n"
      "[obc_mode]\n"
      "red_states = SAFE, LOWPWR\n"
      "[status.uhf1]\n"
      "expect = 1               ; lamp shown red only when it differs\n"
      "[colors]\n"
      "yellow = #E6B800\n"
      "red = #d03031\n",
      "limits.ini");
  // The streamed text is built only when the assertion fails, so front() is reached only when
  // there is an issue to show.
  ASSERT_TRUE(result.issues.empty()) << result.issues.front().Text();
  const ChannelLimits& battery = result.limits.channels[0];
  EXPECT_EQ(battery.yellow.lo, 6.8);
  EXPECT_EQ(battery.yellow.hi, 8.4);
  EXPECT_EQ(battery.red.lo, 6.0);
  // The limit's text is kept as written, so "6.0" stays "6.0" beside the parsed 6.
  EXPECT_EQ(battery.red.loText, "6.0");
  EXPECT_EQ(battery.red.hi, 8.6);
  EXPECT_EQ(battery.persistence, 2);
  EXPECT_EQ(battery.deadband, 0.05);
  // Each named state sets one bit in the mask. The names are matched to state values, so "SAFE,
  // LOWPWR" gives two bits.
  EXPECT_EQ(result.limits.channels[kObcModeChannel].redStates, (1u << 8) | (1u << 5));
  EXPECT_EQ(result.limits.lamps[Lamp("status.uhf1")].expect, 1);
  // Colour digits are read in either case: "#d03031" gives 0xD0, 0x30, 0x31.
  EXPECT_EQ(result.limits.yellowColor, (Rgb{0xE6, 0xB8, 0x00}));
  EXPECT_EQ(result.limits.redColor, (Rgb{0xD0, 0x30, 0x31}));
  EXPECT_FALSE(result.limits.Empty());
  // A file holding only comments yields a set with nothing in it.
  EXPECT_TRUE(ParseLimits("; nothing\n", "x").limits.Empty());
}

TEST(ParseLimits, BadLinesAreToldAndTheRestApplies) {
  // Line numbers on the left; each bad line is followed by a good one that must still apply.
  const std::string file =
      "yellow = 1 .. 2\n"                 // 1: before any section
      "[battery_volt]\n"                  // 2
      "yellow = 6,8 .. 8,4\n"             // 3: comma
      "red = 6.0 .. 8.6\n"                // 4
      "yellow = 8.4 .. 6.8\n"             // 5: low above high
      "red = ..\n"                        // 6: no limit
      "yelow = 1 .. 2\n"                  // 7: unknown key
      "persistence = 0\n"                 // 8
      "deadband = -1\n"                   // 9
      "just words\n"                      // 10
      "red_states = SAFE\n"               // 11: not a mode channel
      "[Battery Volt]\n"                  // 12: a caption
      "red = 0 .. 1\n"                    // 13: skipped with its section, not told
      "[obc_mode]\n"                      // 14
      "red_states = SAFE, NAP, LOWPWR\n"  // 15: one unknown name, the others apply
      "[nonsense]\n"                      // 16
      "[status.uhf1]\n"                   // 17
      "expect = yes\n"                    // 18
      "deadband = 1\n"                    // 19: not for a lamp
      "[colors]\n"                        // 20
      "yellow = E6B800\n"                 // 21
      "red = #123456\n"                   // 22
      "[ch1\n"                            // 23: broken header
      "yellow = 1 .. 2\n"                 // 24: its section is ignored
      "[ch1]\n"                           // 25
      "yellow = +1.5 .. 2e1 ; inline\n"   // 26
      "red = inf .. nan\n";               // 27: not finite
  // The name given here is what each issue carries as its file.
  const LimitsResult result = ParseLimits(file, "ops/limits.ini");
  struct Told {
    int line;
    const char* words;
  };
  const Told expected[] = {
      {1, "before any section"}, {3, "not a number"},  {5, "low limit above"},
      {6, "no limit"},           {7, "unknown key"},   {8, "persistence"},
      {9, "deadband"},           {10, "key = value"},  {11, "no named states"},
      {12, "is a caption"},      {15, "\"NAP\""},      {16, "unknown section"},
      {18, "neither 0 nor 1"},   {19, "unknown key"},  {21, "#RRGGBB"},
      {23, "section header"},    {27, "not a number"},
  };
  ASSERT_EQ(result.issues.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const LimitsIssue& issue = result.issues[i];
    EXPECT_EQ(issue.file, "ops/limits.ini");
    EXPECT_EQ(issue.line, expected[i].line) << issue.Text();
    EXPECT_NE(issue.reason.find(expected[i].words), std::string::npos) << issue.Text();
  }
  // Text() begins with "file:line: " ahead of the reason.
  EXPECT_EQ(result.issues[1].Text().rfind("ops/limits.ini:3: ", 0), 0u);
  const LimitSet& limits = result.limits;
  EXPECT_FALSE(limits.channels[0].yellow.set);
  EXPECT_EQ(limits.channels[0].red.hi, 8.6);
  // The refused values leave the defaults: persistence 1 and deadband 0.
  EXPECT_EQ(limits.channels[0].persistence, 1);
  EXPECT_EQ(limits.channels[0].deadband, 0);
  EXPECT_EQ(limits.channels[kObcModeChannel].redStates, (1u << 8) | (1u << 5));
  // -1 stands for no expectation, left in place after "yes" is refused.
  EXPECT_EQ(limits.lamps[Lamp("status.uhf1")].expect, -1);
  // A colour without '#' is refused and the default stays.
  EXPECT_EQ(limits.yellowColor, kDefaultYellow);
  EXPECT_EQ(limits.redColor, (Rgb{0x12, 0x34, 0x56}));
  EXPECT_EQ(limits.channels[1].yellow.lo, 1.5);
  EXPECT_EQ(limits.channels[1].yellow.hi, 20);
  EXPECT_FALSE(limits.channels[1].red.set);
}

TEST(ParseLimits, LineEndsAndComments) {
  // Each of LF, CR LF and a lone CR must end a line, so the line count is the same in every case.
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(eol[0] == '\r' && eol[1] == '\n' ? "CR LF" : eol[0] == '\r' ? "CR" : "LF");
    const std::string e = eol;
    const LimitsResult result =
        ParseLimits("# comment" + e + "  ; indented comment" + e + e + "[CH0]" + e +
                        "\tYellow = .. 8.4" + e + "bad" + e + "red=..9",
                    "f");
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].line, 6);
    EXPECT_EQ(result.limits.channels[0].yellow.hi, 8.4);
    EXPECT_EQ(result.limits.channels[0].red.hi, 9);  // the last line without an end
  }
}

// A byte-order mark before the first section is no part of it; control characters of the file
// (a NUL, a terminal's escape) are told escaped, the whole message kept.
TEST(ParseLimits, ByteOrderMarkAndControlCharacters) {
  // The three UTF-8 byte-order-mark bytes before the header must not spoil it.
  const LimitsResult marked = ParseLimits("\xEF\xBB\xBF[obc_mode]\nred_states = SAFE\n", "f");
  EXPECT_TRUE(marked.issues.empty()) << marked.issues[0].Text();
  EXPECT_NE(marked.limits.channels[kObcModeChannel].redStates, 0u);

  // The literal holds a NUL inside the red line. Taking sizeof minus one keeps every byte, where
  // constructing from the bare pointer would stop at the NUL.
  const char kFile[] = "[battery_volt]\nred = 1 .. 2\0x\nyellow = \x1b[2J .. 3\n";
  const LimitsResult result = ParseLimits(std::string(kFile, sizeof kFile - 1), "f");
  ASSERT_EQ(result.issues.size(), 2u);
  // The NUL is shown as \x00 and the text after it is still quoted, so the message is not cut.
  EXPECT_EQ(result.issues[0].Text(),
            "f:2: red limit \"2\\x00x\" is not a number (written with \".\")");
  EXPECT_EQ(result.issues[1].Text(),
            "f:3: yellow limit \"\\x1b[2J\" is not a number (written with \".\")");
}

TEST(ParseLimits, RedMustContainYellow) {
  struct Case {
    const char* section;
    bool kept;
  };
  const Case cases[] = {
      {"yellow = 6.8 .. 8.4\nred = 6.0 .. 8.6\n", true},
      {"yellow = 6.0 .. 8.6\nred = 6.0 .. 8.6\n", true},  // equal ranges contain each other
      {"red = 6.0 .. 8.6\nyellow = 6.8 .. 8.7\n", false},
      {"yellow = 5.9 .. 8.4\nred = 6.0 .. 8.6\n", false},
      {"yellow = .. 8.4\nred = 6.0 .. 8.6\n", false},  // open low side reaches below 6.0
      {"yellow = 7 ..\nred = .. 9\n", false},
      {"yellow = 7 .. 8\nred = 6 ..\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    // The [obc_temp] section after the case shows that a refused yellow spoils nothing else.
    const LimitsResult result =
        ParseLimits(std::string("[battery_volt]\n") + c.section + "[obc_temp]\nred = .. 70\n", "f");
    EXPECT_EQ(result.limits.channels[0].yellow.set, c.kept);
    EXPECT_TRUE(result.limits.channels[0].red.set);  // the red alarm stays
    EXPECT_TRUE(result.limits.channels[1].red.set);  // the rest applies
    ASSERT_EQ(result.issues.size(), c.kept ? 0u : 1u);
    if (!c.kept) {
      const int yellowLine = std::string(c.section).rfind("yellow", 0) == 0 ? 2 : 3;
      EXPECT_EQ(result.issues[0].line, yellowLine);
      EXPECT_NE(result.issues[0].reason.find("does not contain"), std::string::npos);
    }
  }
}

class LimitsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named with the process id so that runs side by side do not share it. TearDown
    // removes it whole.
    m_folder =
        std::filesystem::temp_directory_path() / ("limits_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (m_folder / name).string();
    // Binary mode writes the bytes unchanged, with no line-end translation.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path m_folder;
};

TEST_F(LimitsFileOnDisk, WhichFilesAreRead) {
  const std::string good = Write("good.ini", "[battery_volt]\nred = 6 ..\n");
  const LimitsResult read = ReadLimitsFile(good, true);
  EXPECT_TRUE(read.read);
  EXPECT_TRUE(read.issues.empty());
  EXPECT_EQ(read.limits.channels[0].red.lo, 6);

  const std::string missing = (m_folder / "none.ini").string();
  EXPECT_TRUE(ReadLimitsFile(missing, false).issues.empty());
  const LimitsResult named = ReadLimitsFile(missing, true);
  ASSERT_EQ(named.issues.size(), 1u);
  EXPECT_EQ(named.issues[0].Text().rfind(missing + ": ", 0), 0u);

  // Just over the limit: refused as a whole, so that no cut line applies.
  std::string big = "[battery_volt]\nred = 6 ..\n";
  // Padding with ';' makes the tail one long comment, so the only change is the size. One byte
  // over kLimitsMaxBytes is refused, exactly kLimitsMaxBytes is read.
  big.resize(kLimitsMaxBytes + 1, ';');
  const LimitsResult refused = ReadLimitsFile(Write("big.ini", big), false);
  ASSERT_EQ(refused.issues.size(), 1u);
  EXPECT_NE(refused.issues[0].reason.find("1 MiB"), std::string::npos);
  EXPECT_TRUE(refused.limits.Empty());
  big.resize(kLimitsMaxBytes);
  EXPECT_FALSE(ReadLimitsFile(Write("big.ini", big), false).limits.Empty());

  const std::string fifo = (m_folder / "fifo.ini").string();
  // Opening a FIFO for reading blocks until a writer appears, so this test would hang if the file
  // were opened before its kind is checked.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const LimitsResult pipe = ReadLimitsFile(fifo, false);  // must not wait for a writer
  ASSERT_EQ(pipe.issues.size(), 1u);
  EXPECT_NE(pipe.issues[0].reason.find("not a regular file"), std::string::npos);
}

TEST_F(LimitsFileOnDisk, FoundBesideTheProgramThenInTheConfigFolder) {
  const std::string folder = m_folder.string();
  // The program's folder has no limits.ini yet, so the absolute config folder wins and gives
  // /cfg/kestul/limits.ini.
  EXPECT_EQ(FindLimitsFile(folder, "/cfg", "/home/op"), "/cfg/kestul/limits.ini");
  // An empty, relative or null config folder falls back to .config/kestul under the home folder.
  EXPECT_EQ(FindLimitsFile(folder, "", "/home/op"), "/home/op/.config/kestul/limits.ini");
  EXPECT_EQ(FindLimitsFile(folder, "rel", "/home/op"), "/home/op/.config/kestul/limits.ini");
  EXPECT_EQ(FindLimitsFile(folder, nullptr, "/home/op"), "/home/op/.config/kestul/limits.ini");
  // A directory named limits.ini beside the program is not taken.
  std::filesystem::create_directory(m_folder / "limits.ini");  // a folder does not count
  EXPECT_EQ(FindLimitsFile(folder, "/cfg", "/home/op"), "/cfg/kestul/limits.ini");
  std::filesystem::remove(m_folder / "limits.ini");
  // An empty regular file is enough: the program's folder is tried first.
  Write("limits.ini", "");
  EXPECT_EQ(FindLimitsFile(folder, "/cfg", "/home/op"), folder + "/limits.ini");
}

TEST(SampleLimitsFile, ReadsWithoutIssues) {
  const LimitsResult result = ReadLimitsFile(KESTUL_SAMPLES_DIR "/limits.ini", true);
  // Each issue is reported on its own, so every one of them shows.
  for (const LimitsIssue& issue : result.issues) ADD_FAILURE() << issue.Text();
  EXPECT_TRUE(result.limits.channels[0].red.set);
  EXPECT_NE(result.limits.channels[kObcModeChannel].redStates, 0u);
}

}  // namespace
}  // namespace kestul
