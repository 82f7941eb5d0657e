// kestul-cli --limits: the episode report of the bundled pass against the episodes the core
// finds in the window's record table, the exit status of the worst episode, and a limits file
// with a bad line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decode/channel_catalogue.h"
#include "export/number_format.h"
#include "frame/reception.h"
#include "limits/episode_report.h"
#include "limits/episode_tracker.h"
#include "limits/limits_file.h"
#include "load/file_loads.h"
#include "load/load_observer.h"
#include "support/table_load.h"

namespace kestul {
namespace {

namespace fs = std::filesystem;

const std::string kPass = KESTUL_SAMPLES_DIR "/kestul-pass.kss";
const std::string kLimits = KESTUL_SAMPLES_DIR "/limits.ini";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    m_dir = fs::temp_directory_path() / ("kestul_cli_limits_" + std::to_string(device()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  // The arguments are plain paths and options without quotes or spaces.
  Outcome Run(const std::vector<std::string>& args) const {
    std::string command = std::string(KESTUL_CLI_PATH);
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " >'" + PathOf("out") + "' 2>'" + PathOf("err") + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(PathOf("out")),
            ReadAll(PathOf("err"))};
  }

  fs::path m_dir;
};

// The report the core gives for the pass as the window loads it into its record table.
std::string ReportFromRecordTable(const LimitSet& limits) {
  testsupport::TableLoad state;
  LoadObserver quiet;
  LoadKissFile(kPass, state.Target(), quiet);
  std::string report;
  EpisodeTracker tracker(limits, [&report](const EpisodeEvent& e) {
    if (e.kind == EpisodeEventKind::kClosed) AppendEpisodeJson(e.episode, report);
  });
  for (int n = 1; n <= state.table.RecordCount(); ++n) {
    const TlmRecord& record = state.table.Record(n);
    tracker.Feed(
        UtcMillisFromLabel(record.Timestamp), record.Values,
        static_cast<std::uint32_t>(exporting::RoundHalfEven32(record.Values[kSystemsOnChannel])));
  }
  tracker.Finish();
  return report;
}

TEST_F(CliLimits, SamplePassReportsItsModeEpisodesAndExitsRed) {
  const LimitsResult limits = ReadLimitsFile(kLimits, true);
  ASSERT_TRUE(limits.issues.empty());
  const std::string expected = ReportFromRecordTable(limits.limits);
  ASSERT_NE(expected.find("\"state\":\"SAFE\""), std::string::npos);
  ASSERT_NE(expected.find("\"state\":\"LOWPWR\""), std::string::npos);

  const Outcome toFile = Run({kPass, "--limits", kLimits, "--limits-report", PathOf("ep.jsonl"),
                              "-o", PathOf("pass.csv")});
  EXPECT_EQ(toFile.exitCode, 4) << toFile.err;
  EXPECT_EQ(ReadAll(PathOf("ep.jsonl")), expected);
  EXPECT_NE(toFile.err.find("limits: 6 episodes, worst red"), std::string::npos) << toFile.err;
  // The CSV export is the same as without limits.
  const Outcome plain = Run({kPass, "-o", PathOf("plain.csv")});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(ReadAll(PathOf("pass.csv")), ReadAll(PathOf("plain.csv")));

  const Outcome toStdOut = Run({kPass, "--limits", kLimits, "--limits-report", "-"});
  EXPECT_EQ(toStdOut.exitCode, 4);
  EXPECT_EQ(toStdOut.out, expected);
}

TEST_F(CliLimits, ExitStatusFollowsTheWorstEpisodeUnlessTheRunFailed) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> extra;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"none.ini", "[battery_volt]\nred = -100 .. 100\n", {}, 0},
      {"yellow.ini", "[mode_change]\nyellow_states = LOWVOLT\n", {}, 3},
      {"red.ini", "[obc_mode]\nred_states = SAFE\n", {}, 4},
      // A UTF-8 byte-order mark (as some editors write one) changes nothing.
      {"red-bom.ini", "\xEF\xBB\xBF[obc_mode]\nred_states = SAFE\n", {}, 4},
      // An unreadable FILE keeps its 1 even with a red episode.
      {"red2.ini", "[obc_mode]\nred_states = SAFE\n", {"missing.kss"}, 1},
  };
  for (const Case& c : cases) {
    std::ofstream(m_dir / c.name) << c.text;
    std::vector<std::string> args = {kPass, "--limits", PathOf(c.name)};
    for (const std::string& e : c.extra) args.push_back(PathOf(e));
    const Outcome r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
  }
}

TEST_F(CliLimits, BadLineIsToldWithItsNumberAndTheRestApplies) {
  std::ofstream(m_dir / "bad.ini") << "; limits\n[obc_mode]\nred_states = SAFE, NOSUCHMODE\n"
                                      "[battery_volt]\nyellow = 9 .. 8\n";
  const Outcome r =
      Run({kPass, "--limits", PathOf("bad.ini"), "--limits-report", PathOf("ep.jsonl")});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("kestul-cli: " + PathOf("bad.ini") + ":3: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kestul-cli: " + PathOf("bad.ini") + ":5: "), std::string::npos) << r.err;
  EXPECT_NE(ReadAll(PathOf("ep.jsonl")).find("\"state\":\"SAFE\""), std::string::npos);
}

TEST_F(CliLimits, UsageAndUnreadableLimitsFile) {
  EXPECT_EQ(Run({kPass, "--limits-report", "-"}).exitCode, 2);
  EXPECT_EQ(Run({kPass, "--limits", kLimits, "--limits-report", "-", "-o", "-"}).exitCode, 2);
  const Outcome missing =
      Run({kPass, "--limits", PathOf("nope.ini"), "--limits-report", PathOf("ep.jsonl")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find(PathOf("nope.ini")), std::string::npos);
  EXPECT_FALSE(fs::exists(PathOf("ep.jsonl")));
}

}  // namespace
}  // namespace kestul
