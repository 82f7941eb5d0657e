// kestul-cli --threads: a batch run on several threads writes exactly what a run on one thread
// writes (every output file, standard output, standard error and the exit status), on the
// samples and on captures of framegen's with bad frames, labels that are no UTC time, bursts
// within one millisecond, SatNOGS exports of several stations, limits with episodes, a limit
// on the records, unreadable files and the archive. The inputs span many of the pipeline's
// blocks of frames.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "capture_writer.h"
#include "support/kiss_bytes.h"
#include "telemetry_model.h"

namespace kestul::cli {
namespace {

namespace fs = std::filesystem;
using testsupport::KissFrame;
using testsupport::KissLabelFrame;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A capture of random telemetry frames with trouble between them: frames too long, frames
// of other lengths, labels that are no UTC time, bursts of frames under one timestamp (line
// protocol's points a nanosecond apart), binary timestamps.
std::string TroubledCapture() {
  framegen::SplitMix64 random(25);
  std::string file;
  std::int64_t ms = framegen::kFirstFrameMs;
  for (int round = 0; round < 12; ++round) {
    framegen::AppendRandomKissCapture(file, 230, ms, random, round % 3 == 1);
    ms += 400000;
    file += KissFrame(std::string(600, 'x'));           // too long
    file += KissFrame(std::string("\x01\x02\x03", 3));  // not telemetry
    file += KissLabelFrame("not a time at all") + KissFrame(std::string(91, '\0'));
    std::string burst = KissLabelFrame(framegen::FormatTimestamp(ms));
    for (int k = 0; k < 5; ++k) {
      std::string frame(91, static_cast<char>(k + round));
      frame[0] = '\0';
      burst += KissFrame(frame);  // no timestamp of its own: the one before stays
    }
    file += burst;
    file += "\xC0\xDB\xDB garbage \xC0";
  }
  return file;
}

class CliThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device device;
    s_dir = fs::temp_directory_path() / ("kestul_cli_threads_test_" + std::to_string(device()));
    fs::create_directories(s_dir);
    std::ofstream(s_dir / "troubled.kss", std::ios::binary) << TroubledCapture();
    framegen::TelemetrySimulation simulation(7);
    std::string sim;
    for (int pass = 0; pass < 4; ++pass) {
      framegen::AppendKissCapture(sim, simulation.NextPass(700), pass % 2 == 1);
    }
    std::ofstream(s_dir / "sim.kss", std::ios::binary) << sim;
    std::ofstream satnogs(s_dir / "stations.csv", std::ios::binary);
    ASSERT_TRUE(framegen::WriteLongSatnogsExport(satnogs, 1300, 3));
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  struct Outcome {
    int exitCode = -1;
    std::map<std::string, std::string> files;  // every file the run left, by name
  };

  // Runs the program in a fresh folder beside the inputs with `--threads threads`; standard
  // output and error are kept as the files "stdout" and "stderr".
  static Outcome RunWith(int threads, const std::vector<std::string>& args) {
    const fs::path run = s_dir / "run";
    fs::remove_all(run);
    fs::create_directories(run);
    std::string command = "cd " + Quote(run.string()) + " && " + Quote(KESTUL_CLI_PATH) +
                          " --decimal . --threads " + std::to_string(threads);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >stdout 2>stderr";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const auto& entry : fs::directory_iterator(run)) {
      outcome.files[entry.path().filename().string()] = Read(entry.path());
    }
    return outcome;
  }

  static std::string Input(const std::string& name) { return (s_dir / name).string(); }

  static fs::path s_dir;
};

fs::path CliThreads::s_dir;

TEST_F(CliThreads, EveryOutputIsTheSameOnAnyNumberOfThreads) {
  const std::string limits = KESTUL_SAMPLES_DIR "/limits.ini";
  const std::string pass = KESTUL_SAMPLES_DIR "/kestul-pass.kss";
  const std::string export_ = KESTUL_SAMPLES_DIR "/kestul-satnogs.csv";
  const std::string archive = (s_dir / "archive.sqlite").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool freshArchive;
  };
  const Case cases[] = {
      {"the samples, every stream",
       {pass, export_, "-o", "out.csv", "--jsonl", "out.jsonl", "--lp", "out.lp"},
       false},
      {"troubled frames and several stations, every stream",
       {Input("troubled.kss"), Input("stations.csv"), Input("sim.kss"), "-o", "out.csv", "--jsonl",
        "out.jsonl", "--lp", "out.lp"},
       false},
      {"limits with episodes",
       {Input("sim.kss"), pass, "--limits", limits, "--limits-report", "episodes.jsonl", "-o",
        "out.csv", "--lp", "out.lp"},
       false},
      {"a limit on the records, the report, CSV on standard output",
       {Input("troubled.kss"), Input("stations.csv"), "--max-records", "1700", "--report", "1650",
        "--report-out", "report.tlm", "-o", "-", "--jsonl", "out.jsonl"},
       false},
      {"the frame log on standard output",
       {pass, Input("troubled.kss"), "--log", "--jsonl", "out.jsonl"},
       false},
      {"an unreadable file",
       {Input("sim.kss"), Input("missing.kss"), "-o", "out.csv", "--lp", "out.lp"},
       false},
      {"archived beside the streams",
       {"--archive", archive, Input("sim.kss"), Input("stations.csv"), "-o", "out.csv", "--lp",
        "out.lp"},
       true},
      {"a range of the archive",
       {"--archive", archive, "--from", "2024-05-14 06:40:00", "-o", "out.csv", "--report", "3"},
       false},
  };
  for (const Case& c : cases) {
    if (c.freshArchive) fs::remove(archive);
    const Outcome one = RunWith(1, c.args);
    for (const int threads : {2, 4}) {
      if (c.freshArchive) fs::remove(archive);
      const Outcome more = RunWith(threads, c.args);
      EXPECT_EQ(more.exitCode, one.exitCode) << c.what << ", " << threads << " threads";
      ASSERT_EQ(more.files.size(), one.files.size()) << c.what << ", " << threads << " threads";
      for (const auto& [name, bytes] : one.files) {
        EXPECT_TRUE(more.files.at(name) == bytes)
            << c.what << ", " << threads << " threads: " << name << " differs ("
            << more.files.at(name).size() << " bytes, not " << bytes.size() << ")\n"
            << more.files.at("stderr");
      }
    }
  }
}

// The runs above write something worth comparing: records of every kind of source, episodes
// and the outputs a failed reading leaves out.
TEST_F(CliThreads, TheComparedRunsWriteRecords) {
  const Outcome troubled = RunWith(
      2, {Input("troubled.kss"), Input("stations.csv"), "--lp", "out.lp", "--jsonl", "out.jsonl"});
  EXPECT_EQ(troubled.exitCode, 0) << troubled.files.at("stderr");
  const std::string& err = troubled.files.at("stderr");
  EXPECT_NE(err.find("records without a UTC time left out"), std::string::npos) << err;
  EXPECT_NE(err.find("frames longer than 513 bytes"), std::string::npos) << err;
  const std::string& lp = troubled.files.at("out.lp");
  EXPECT_NE(lp.find("source=satnogs,station="), std::string::npos);
  EXPECT_NE(lp.find("000001\n"), std::string::npos);  // a burst's second point, +1 ns
  EXPECT_NE(troubled.files.at("out.jsonl").find("\"source\":\"kiss\""), std::string::npos);

  const Outcome limits = RunWith(2, {Input("sim.kss"), "--limits", KESTUL_SAMPLES_DIR "/limits.ini",
                                     "--limits-report", "episodes.jsonl"});
  EXPECT_GE(limits.exitCode, 3) << limits.files.at("stderr");
  EXPECT_FALSE(limits.files.at("episodes.jsonl").empty());

  const Outcome unreadable = RunWith(2, {Input("sim.kss"), Input("missing.kss"), "-o", "out.csv"});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_EQ(unreadable.files.count("out.csv"), 0u);
  EXPECT_NE(unreadable.files.at("stderr").find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace kestul::cli
