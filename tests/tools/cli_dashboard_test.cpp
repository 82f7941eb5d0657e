// kestul-cli's dashboard exports as a user runs them: --jsonl and --lp beside -o on the sample
// pass, the values read back equal to the CSV's, the usage errors of the new options and the
// notices of records that line protocol leaves out. The formats themselves are tested in the
// core; these tests check the program's plumbing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decode/channel_keys.h"
#include "support/kiss_bytes.h"

namespace kestul::cli {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

// The number after `"key":` in a JSON line, or after ` key=` / `,key=` in a line protocol
// point (its "i" suffix left aside). NaN when the key is missing.
double JsonNumber(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nan("");
  return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

double PointNumber(const std::string& line, const std::string& key) {
  const std::size_t fields = line.find(' ');
  std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) at = line.find("," + key + "=", fields);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(line.c_str() + at + key.size() + 2, nullptr);
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliDashboard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    m_dir = fs::temp_directory_path() / ("kestul_cli_dashboard_" + std::to_string(device()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }
  // `before`: shell commands run first, such as a limit on file sizes.
  RunResult Run(const std::vector<std::string>& args, const std::string& before = {}) const {
    std::string command = before + "cd " + Quote(m_dir.string()) + " && " + Quote(KESTUL_CLI_PATH);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(PathOf(".out")) + " 2>" + Quote(PathOf(".err"));
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Read(PathOf(".out"));
    result.err = Read(PathOf(".err"));
    return result;
  }

  fs::path m_dir;
};

TEST_F(CliDashboard, SampleToJsonLinesAndLineProtocolBesideTheCsv) {
  const std::string sample = std::string(KESTUL_SAMPLES_DIR) + "/kestul-pass.kss";
  const RunResult csvOnly = Run({sample, "--decimal", ".", "-o", "only.csv"});
  ASSERT_EQ(csvOnly.exitCode, 0) << csvOnly.err;
  const RunResult r =
      Run({sample, "--decimal", ".", "-o", "a.csv", "--jsonl", "a.jsonl", "--lp", "a.lp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read(PathOf("a.csv")), Read(PathOf("only.csv"))) << "the CSV stays as it was";

  const std::vector<std::string> csv = Lines(Read(PathOf("a.csv")));
  const std::vector<std::string> json = Lines(Read(PathOf("a.jsonl")));
  const std::vector<std::string> points = Lines(Read(PathOf("a.lp")));
  ASSERT_EQ(csv.size(), 241U);
  ASSERT_EQ(json.size(), 240U);
  ASSERT_EQ(points.size(), 240U);
  const auto& keys = ChannelKeys();
  for (const std::size_t record : {std::size_t{0}, std::size_t{117}, std::size_t{239}}) {
    const std::vector<std::string> fields = Split(csv[record + 1], ';');
    EXPECT_EQ(json[record].rfind("{\"time\":\"" + fields[0].substr(0, 10) + "T", 0), 0U)
        << json[record];
    for (const int channel : {0, 1, 9, 13, 30, 46}) {
      const double expected =
          std::strtod(fields[static_cast<std::size_t>(channel) + 1].c_str(), nullptr);
      const double tolerance = std::abs(expected) * 1e-13;
      EXPECT_NEAR(JsonNumber(json[record], keys[channel]), expected, tolerance)
          << keys[channel] << " of record " << record;
      EXPECT_NEAR(PointNumber(points[record], keys[channel]), expected, tolerance)
          << keys[channel] << " of record " << record;
    }
  }
  EXPECT_NE(points[0].find(",boot_count=17i"), std::string::npos) << points[0];
}

TEST_F(CliDashboard, UsageErrorsAndCollisionsOfTheNewOutputs) {
  WriteFile("a.kss", testsupport::KissLabelFrame("2024-05-14 06:31:12") +
                         testsupport::KissFrame(std::string(91, '\0')));
  WriteFile("keep.jsonl", "old\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"a.kss", "-o", "-", "--jsonl", "-"}, "can use standard output"},
      {{"a.kss", "--lp", "-", "--jsonl", "-"}, "can use standard output"},
      {{"a.kss", "--lp", "-", "--log"}, "can use standard output"},
      {{"a.kss", "--jsonl"}, "needs a value"},
      {{"a.kss", "--lp="}, "needs a path"},
      {{"a.kss", "-o", "keep.jsonl", "--jsonl", "./keep.jsonl"}, "cannot both go to"},
      {{"a.kss", "--jsonl", "x.out", "--lp", "x.out"}, "cannot both go to x.out"},
      {{"a.kss", "--lp", "a.kss"}, "refusing to write over the input file a.kss"},
      {{"a.kss", "--influx", "http://127.0.0.1:8086/write?db=k"}, "go with --kiss-tcp"},
      {{"--kiss-tcp", "127.0.0.1:9", "--influx", "http://me:secret@127.0.0.1/write"},
       "may not hold credentials"},
      {{"--kiss-tcp", "127.0.0.1:9", "--influx", "http://127.0.0.1:99999/write"},
       "--influx: the InfluxDB URL's port \"99999\" is not a number 1..65535"},
      {{"--kiss-tcp", "127.0.0.1:9", "--influx", "http://[::1/write"},
       "--influx: the InfluxDB URL's IPv6 address is not written as [address]"},
      {{"--kiss-tcp", "127.0.0.1:9", "--mqtt-topic", "t"}, "--mqtt-topic goes with --mqtt"},
      {{"--kiss-tcp", "127.0.0.1:9", "--mqtt", "host:port"}, "--mqtt needs HOST:PORT"},
      {{"--kiss-tcp", "127.0.0.1:9", "--jsonl", "-", "-o", "-"}, "can use standard output"},
      {{"--kiss-tcp", "127.0.0.1:9", "--jsonl", "c.kss", "--capture", "c.kss"},
       "the capture and the JSON Lines export cannot both go to c.kss"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << line << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << line << r.err;
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << "a credential is never repeated";
    EXPECT_EQ(r.out, "") << line;
  }
  EXPECT_EQ(Read(PathOf("keep.jsonl")), "old\n");
  EXPECT_FALSE(fs::exists(m_dir / "x.out"));
}

// Line protocol leaves out what has no UTC time and tells it; records of one time get points
// a nanosecond apart, and a point that still meets an earlier one of its series and time (a
// record going back to a time already left) is told; an unreadable FILE leaves old exports as
// they were.
TEST_F(CliDashboard, LeftOutAndSharedPointsAreToldAndOldFilesKept) {
  const std::string telemetry = testsupport::KissFrame(std::string(91, '\x11'));
  std::string capture;
  for (const char* label : {"2024-05-14 06:31:12", "2024-05-14 06:31:12", "2024-05-14 06:31:13",
                            "2024-05-14 06:31:12", "pass over Vienna"}) {
    capture += testsupport::KissLabelFrame(label) + telemetry;
  }
  WriteFile("a.kss", capture);
  const RunResult r = Run({"a.kss", "--jsonl", "a.jsonl", "--lp", "a.lp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(Read(PathOf("a.jsonl"))).size(), 5U);
  const std::vector<std::string> points = Lines(Read(PathOf("a.lp")));
  ASSERT_EQ(points.size(), 4U);
  const char* const times[] = {" 1715668272000000000", " 1715668272000000001",
                               " 1715668273000000000", " 1715668272000000000"};
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].substr(points[i].size() - 20), times[i]) << points[i];
  }
  EXPECT_NE(r.err.find("line protocol: 1 record without a UTC time left out"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line protocol: 1 point shares its series and time"), std::string::npos)
      << r.err;

  const RunResult missing = Run({"a.kss", "gone.kss", "--jsonl", "a.jsonl", "--lp", "-"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(Lines(Read(PathOf("a.jsonl"))).size(), 5U) << "the old export stays";
  EXPECT_NE(missing.err.find("a.jsonl not written"), std::string::npos) << missing.err;
  EXPECT_EQ(Lines(missing.out).size(), 4U) << "standard output keeps what it was given";
}

// Long exports are written while the frames are decoded; a write that fails on the way (here
// beyond a limit on file sizes, as on a full disk) is told with the path and the system's
// reason, and every old file stays as it was.
TEST_F(CliDashboard, ExportThatCannotBeWrittenOnTheWayKeepsTheOldFile) {
  const std::string telemetry = testsupport::KissFrame(std::string(91, '\x11'));
  std::string capture;
  for (int i = 0; i < 3000; ++i) {  // some 1.1 MB of CSV, 5.7 MB of JSON Lines
    capture += testsupport::KissLabelFrame("2024-05-14 06:31:12") + telemetry;
  }
  WriteFile("a.kss", capture);
  for (const char* name : {"out.csv", "a.jsonl", "a.lp"}) WriteFile(name, "old\n");
  const RunResult r = Run({"a.kss", "-o", "out.csv", "--jsonl", "a.jsonl", "--lp", "a.lp"},
                          "ulimit -f 1024; trap '' XFSZ; ");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (const char* name : {"out.csv", "a.jsonl", "a.lp"}) {
    EXPECT_NE(r.err.find(std::string("cannot write ") + name + ": File too large"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Read(PathOf(name)), "old\n") << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), {}), 6) << "no temporary file is left";
}

}  // namespace
}  // namespace kestul::cli
