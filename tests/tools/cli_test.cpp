// kestul-cli as a user runs it: exit codes, the CSV export, the report, usage errors and
// unreadable files. Expected CSV lines come from the core's own decoder and CSV text, so these
// tests check the program's plumbing (order, streaming, options), not the formats again.
#include "cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decode/channel_keys.h"
#include "decode/frame_decoder.h"
#include "export/csv_export.h"
#include "export/file_writer.h"
#include "export/number_format.h"
#include "export/tlm_report.h"
#include "intake/kiss_reader.h"
#include "load/file_loads.h"
#include "support/kiss_bytes.h"

namespace kestul::cli {
namespace {

namespace fs = std::filesystem;

struct Telemetry {
  std::string timestamp;
  std::vector<std::uint8_t> payload;  // 90 bytes after the command byte
};

std::vector<std::uint8_t> RandomPayload(std::mt19937& random) {
  std::vector<std::uint8_t> payload(90);
  for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
  payload[10] = 0xC0;  // bytes that need transpositions in the file
  payload[20] = 0xDB;
  return payload;
}

// A capture of timestamp and telemetry frame pairs.
std::string KissFile(const std::vector<Telemetry>& frames) {
  std::string file;
  for (const Telemetry& t : frames) {
    file += testsupport::KissLabelFrame(t.timestamp);
    file += testsupport::KissFrame(std::string(1, '\0') +
                                   std::string(t.payload.begin(), t.payload.end()));
  }
  return file;
}

// "time|HEX" of one telemetry frame, without line end.
std::string SatnogsLine(const Telemetry& t) {
  std::string line = t.timestamp + "|";
  for (const std::uint8_t b : t.payload) {
    line += "0123456789ABCDEF"[b >> 4];
    line += "0123456789ABCDEF"[b & 15];
  }
  return line;
}

// An export of the frames in the order given, each line ending in CR LF.
std::string SatnogsExport(const std::vector<Telemetry>& frames) {
  std::string text;
  for (const Telemetry& t : frames) text += SatnogsLine(t) + "\r\n";
  return text;
}

ChannelValues Decode(const Telemetry& t) {
  std::vector<std::uint8_t> frame{0};
  frame.insert(frame.end(), t.payload.begin(), t.payload.end());
  FrameBuffer buffer;
  EXPECT_TRUE(buffer.LoadFrame(frame.data(), frame.size()));
  ChannelValues values{};
  DecodeValues(buffer, values);
  return values;
}

std::string ExpectedCsv(const std::vector<Telemetry>& frames, char separator) {
  std::string text;
  exporting::AppendCsvHeading(text, exporting::CatalogueCaptions());
  for (const Telemetry& t : frames) {
    exporting::AppendCsvRecord(text, t.timestamp, Decode(t), separator);
  }
  return text;
}

std::vector<Telemetry> MakeFrames(int count, const std::string& day, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Telemetry> frames;
  for (int i = 0; i < count; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "%s %02d:%02d:%02d", day.c_str(), i / 3600 % 24, i / 60 % 60,
                  i % 60);
    frames.push_back({label, RandomPayload(random)});
  }
  return frames;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device device;
    m_dir = fs::temp_directory_path() / ("kestul_cli_test_" + std::to_string(device()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs the program in the test's folder; its standard output goes to `stdOut` when given.
  // `before` is shell text put right before the program, such as "cat x.csv |".
  RunResult Run(const std::vector<std::string>& args, const std::string& stdOut = {},
                const std::string& before = {}) const {
    std::string command =
        "cd " + Quote(m_dir.string()) + " && { " + before + " " + Quote(KESTUL_CLI_PATH);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(stdOut.empty() ? PathOf(".out") : stdOut) + " 2>" +
               Quote(PathOf(".err")) + "; }";
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Read(PathOf(".out"));
    result.err = Read(PathOf(".err"));
    fs::remove(PathOf(".out"));
    fs::remove(PathOf(".err"));
    return result;
  }

  fs::path m_dir;
};

TEST_F(Cli, HelpAndVersion) {
  for (const char* option : {"-h", "--help"}) {
    const RunResult r = Run({option});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: kestul-cli [options] FILE...", 0), 0U);
    EXPECT_NE(r.out.find("--report-out PATH"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const RunResult r = Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "kestul-cli " KESTUL_VERSION_TEXT "\n");
}

std::vector<std::vector<std::string>> TabFields(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields(1);
    for (std::size_t i = start; i < end; ++i) {
      if (text[i] == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += text[i];
      }
    }
    lines.push_back(fields);
    start = end + 1;
  }
  return lines;
}

// Every channel once, by index, with a key that finds it again, caption and unit in UTF-8;
// the lamps only when asked for, with keys of their own.
TEST_F(Cli, ListsChannelAndLampKeys) {
  const RunResult channels = Run({"--list-channels"});
  EXPECT_EQ(channels.exitCode, 0) << channels.err;
  EXPECT_EQ(channels.err, "");
  const auto lines = TabFields(channels.out);
  ASSERT_EQ(lines.size(), 47U) << channels.out;
  EXPECT_EQ(channels.out.rfind("0\tbattery_volt\tBattery Volt\tV\n", 0), 0U);
  std::set<std::string> keys;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    ASSERT_EQ(lines[k].size(), 4U) << k;
    EXPECT_EQ(lines[k][0], std::to_string(k));
    EXPECT_EQ(FindChannelByKey(lines[k][1]), static_cast<int>(k)) << lines[k][1];
    keys.insert(lines[k][1]);
  }
  EXPECT_EQ(keys.size(), 47U);
  EXPECT_EQ(lines[38][3], "\xC2\xB0/s");  // the degree sign, Latin-1 0xB0 in the catalogue
  EXPECT_EQ(lines[6][3], "");

  const RunResult lamps = Run({"--list-lamps"});
  EXPECT_EQ(lamps.exitCode, 0) << lamps.err;
  const auto lampLines = TabFields(lamps.out);
  ASSERT_EQ(lampLines.size(), 26U) << lamps.out;
  for (std::size_t j = 0; j < lampLines.size(); ++j) {
    ASSERT_EQ(lampLines[j].size(), 3U) << j;
    EXPECT_EQ(FindLampByKey(lampLines[j][1]), static_cast<int>(j)) << lampLines[j][1];
    EXPECT_NE(lampLines[j][2].back(), ' ') << j;
  }
  EXPECT_EQ(Run({"--list-channels", "--list-lamps"}).out, channels.out + lamps.out);
}

// Writing a list to a full device is a failure, not a silent success.
TEST_F(Cli, ListToAFullDeviceFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const RunResult r = Run({"--list-channels"}, "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("kestul-cli: cannot write standard output", 0), 0U) << r.err;
}

TEST_F(Cli, UsageErrorsExitTwoWithAMessage) {
  WriteFile("a.kss", KissFile(MakeFrames(1, "2020-01-21", 1)));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--frobnicate", "a.kss"},
      {"-o"},
      {"a.kss", "--csv"},
      {"--report", "0", "a.kss"},
      {"--report", "x", "a.kss"},
      {"--report=-3", "a.kss"},
      {"--max-records", "-1", "a.kss"},
      {"--threads", "0", "a.kss"},
      {"--threads", "9", "a.kss"},
      {"--threads=two", "a.kss"},
      {"--decimal", ";", "a.kss"},
      {"--decimal", "ab", "a.kss"},
      {"--decimal=", "a.kss"},
      {"--kiss", "--satnogs", "a.kss"},
      {"--csv", "-", "--log", "a.kss"},
      {"--csv", "-", "--report", "1", "a.kss"},
      {"--report-out", "r.tlm", "a.kss"},
      {"--report", "3", "--max-records", "2", "a.kss"},
      {"--log=yes", "a.kss"},
      {"-"},
      {"-o", "out.csv"},
      {"--archive=", "a.kss"},
      {"--archive=x.sqlite", "--from", "2024-05-14T25:00:00Z"},
      {"--archive=x.sqlite", "--to", "14.05.2024 06:31:12"},
      {"--archive=x.sqlite", "--from", "2024-05-15 00:00:00", "--to", "2024-05-14 23:59:59"},
      {"--archive=x.sqlite", "--from", "2024-05-14 00:00:00", "a.kss"},
      {"--archive=x.sqlite", "--info", "-o", "out.csv"},
      {"--archive=x.sqlite"},
      {"--from", "2024-05-14 00:00:00", "-o", "out.csv"},
      {"--info"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << line;
    EXPECT_EQ(r.err.rfind("kestul-cli: ", 0), 0U) << line << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << line;
    EXPECT_EQ(r.out, "") << line;
  }
  EXPECT_FALSE(fs::exists(m_dir / "out.csv"));
}

TEST_F(Cli, KissFilesInFileListOrderToCsv) {
  // b.kss is named first, but "A.kss" sorts before it when case does not count.
  const auto first = MakeFrames(3, "2020-01-21", 2);
  const auto second = MakeFrames(2, "2020-02-15", 3);
  WriteFile("b.kss", KissFile(second));
  WriteFile("A.kss", KissFile(first));
  const RunResult r = Run({"b.kss", "A.kss", "-o", "out.csv", "--decimal", "."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Telemetry> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv(both, '.'));
  EXPECT_NE(r.err.find("2 of 2 files read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" 5 records"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(Cli, StreamsPastTheWindowsThousandRecordsToStandardOutput) {
  const auto frames = MakeFrames(1500, "2020-01-21", 4);
  WriteFile("long.kss", KissFile(frames));
  const RunResult r = Run({"--decimal", ",", "--csv", "-", "long.kss"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ExpectedCsv(frames, ','));
  EXPECT_NE(r.err.find("1500 telemetry frames, 1500 records"), std::string::npos) << r.err;
}

TEST_F(Cli, MaxRecordsStopsStoringAndSaysSo) {
  const auto frames = MakeFrames(5, "2020-01-21", 5);
  WriteFile("p.kss", KissFile(frames));
  const RunResult r = Run({"--max-records", "2", "-o", "out.csv", "--decimal", ".", "p.kss"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv({frames[0], frames[1]}, '.'));
  EXPECT_NE(r.err.find("skipped 3: 3 telemetry frames beyond --max-records"), std::string::npos)
      << r.err;
}

TEST_F(Cli, UnreadableFileIsNamedAndTheRestIsRead) {
  const auto frames = MakeFrames(2, "2020-01-21", 6);
  WriteFile("good.kss", KissFile(frames));
  fs::create_directory(m_dir / "folder.kss");  // opens, but cannot be read as a file
  const RunResult r =
      Run({"missing.kss", "good.kss", "folder.kss", "--csv", "-", "--decimal", "."});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot read missing.kss: No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("cannot read folder.kss"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 of 3 files read"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, ExpectedCsv(frames, '.'));
}

// A mistyped name among the inputs must not cost the export of an earlier, complete run.
TEST_F(Cli, UnreadableInputKeepsTheOldOutputFiles) {
  WriteFile("good.kss", KissFile(MakeFrames(2, "2020-01-21", 14)));
  WriteFile("keep.csv", "good export\r\n");
  WriteFile("keep.tlm", "good report\r\n");
  const RunResult r =
      Run({"-o", "keep.csv", "--report", "1", "--report-out", "keep.tlm", "good.kss", "typo.kss"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot read typo.kss: No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("keep.csv not written: not every FILE could be read"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("keep.tlm not written"), std::string::npos) << r.err;
  EXPECT_EQ(Read(PathOf("keep.csv")), "good export\r\n");
  EXPECT_EQ(Read(PathOf("keep.tlm")), "good report\r\n");
  const RunResult fresh = Run({"-o", "new.csv", "typo.kss"});
  EXPECT_EQ(fresh.exitCode, 1);
  EXPECT_FALSE(fs::exists(m_dir / "new.csv"));
}

// Every output, to a file or to standard output, fails the run when it cannot be written.
TEST_F(Cli, FailedWritesExitOneWithTheReason) {
  WriteFile("a.kss", KissFile(MakeFrames(3, "2020-01-21", 15)));
  struct Case {
    std::vector<std::string> args;
    std::string stdOut;
    std::string message;
  };
  const Case cases[] = {
      {{"--log", "a.kss"}, "/dev/full", "cannot write standard output: No space left on device"},
      {{"--csv", "-", "a.kss"}, "/dev/full", "cannot write standard output: No space left"},
      {{"--report", "1", "a.kss"}, "/dev/full", "cannot write standard output: No space left"},
      {{"-o", "/dev/full", "a.kss"}, "", "cannot write /dev/full: No space left on device"},
      {{"--report", "2", "--report-out", "/dev/full", "a.kss"},
       "",
       "cannot write /dev/full: No space left on device"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args, c.stdOut);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Two outputs that reach one file would lose one of them, however the paths are written.
TEST_F(Cli, TwoOutputsToOneDestinationAreRefused) {
  WriteFile("a.kss", KissFile(MakeFrames(2, "2020-01-21", 16)));
  WriteFile("real.csv", "old\r\n");
  fs::create_symlink("real.csv", m_dir / "link.csv");
  fs::create_directories(m_dir / "deep" / "er");
  fs::create_directory_symlink(m_dir / "deep" / "er", m_dir / "er");
  struct Case {
    std::vector<std::string> args;
    std::string stdOut;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"-o", "both.csv", "--report", "1", "--report-out", "./both.csv"},
       "",
       2,
       "the CSV export and the report cannot both go to ./both.csv"},
      {{"-o", "both.csv", "--report", "1", "--report-out", "both.csv"},
       "",
       2,
       "cannot both go to both.csv"},
      {{"-o", "/dev/stdout", "--log"},
       "",
       2,
       "the CSV export and the frame log cannot both go to "
       "standard output"},
      {{"-o", "/proc/self/fd/1", "--log"}, "", 2, "cannot both go to standard output"},
      {{"--report", "1", "--report-out", "/dev/stdout", "--log"}, "", 2, "cannot both go to"},
      {{"-o", "link.csv", "--report", "1", "--report-out", "real.csv"},
       "",
       2,
       "cannot both go to real.csv"},
      // Standard output sent to the export's own file by the shell.
      {{"-o", "out.csv", "--log"}, "out.csv", 2, "cannot both go to standard output"},
      // "er/.." is deep/, not the test's folder: different files although the texts agree.
      {{"-o", "er/../x.csv", "--report", "1", "--report-out", "x.csv"}, "", 0, ""},
      // The null device loses nothing, whatever goes there.
      {{"-o", "/dev/null", "--report", "1", "--report-out", "/dev/null"}, "", 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.kss");
    const RunResult r = Run(args, c.stdOut);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << line << r.err;
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << line << r.err;
      EXPECT_EQ(r.err.find("records"), std::string::npos) << line << "nothing was read";
    }
  }
  EXPECT_EQ(Read(PathOf("real.csv")), "old\r\n");
  EXPECT_FALSE(fs::exists(m_dir / "both.csv"));
  EXPECT_TRUE(fs::exists(m_dir / "deep" / "x.csv"));
  EXPECT_TRUE(fs::exists(m_dir / "x.csv"));
}

// Any name the file system takes is a valid output: nothing is added to it on the way.
TEST_F(Cli, OutputNameOfTwoHundredFiftyBytes) {
  const auto frames = MakeFrames(2, "2020-01-21", 17);
  WriteFile("a.kss", KissFile(frames));
  const std::string name = std::string(246, 'n') + ".csv";
  const RunResult r = Run({"-o", name, "--decimal", ".", "a.kss"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read(PathOf(name)), ExpectedCsv(frames, '.'));
  const RunResult tooLong = Run({"-o", name + "xxxxxx", "a.kss"});
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_NE(tooLong.err.find("File name too long"), std::string::npos) << tooLong.err;
  EXPECT_EQ(tooLong.err.find("records"), std::string::npos) << "told before reading";
}

TEST_F(Cli, UnwritableOutputFailsBeforeReading) {
  WriteFile("a.kss", KissFile(MakeFrames(1, "2020-01-21", 7)));
  const RunResult r = Run({"a.kss", "-o", "no/such/folder/out.csv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot write no/such/folder/out.csv: No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(m_dir / "no"));
}

TEST_F(Cli, NeverWritesOverAnInput) {
  const auto frames = MakeFrames(2, "2020-01-21", 8);
  const std::string satnogs = SatnogsExport(frames);
  WriteFile("pass1.csv", satnogs);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pass1.csv", "-o", "pass1.csv"},
        std::vector<std::string>{"pass1.csv", "-o", "./pass1.csv"},
        std::vector<std::string>{"pass1.csv", "--report", "1", "--report-out", "pass1.csv"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[2];
    EXPECT_NE(r.err.find("refusing to write over the input file pass1.csv"), std::string::npos)
        << r.err;
    EXPECT_EQ(Read(PathOf("pass1.csv")), satnogs);
  }
  // The SatNOGS export itself decodes: its lines are read from the last to the first.
  const RunResult r = Run({"pass1.csv", "-o", "pass1-tlm.csv", "--decimal", "."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read(PathOf("pass1-tlm.csv")), ExpectedCsv({frames[1], frames[0]}, '.'));
}

TEST_F(Cli, ReportOfOneRecordInDisplayFormats) {
  const auto frames = MakeFrames(3, "2020-01-21", 9);
  WriteFile("a.kss", KissFile(frames));
  const RunResult r = Run({"a.kss", "--report", "2", "--report-out", "r.tlm", "--decimal", ","});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const ChannelValues values = Decode(frames[1]);
  exporting::ChannelTexts texts;
  for (int k = 0; k < kChannelCount; ++k) {
    texts[k] = exporting::DisplayText(k, values[k], ',').value_or("");
  }
  const std::string report = Read(PathOf("r.tlm"));
  EXPECT_EQ(report, exporting::TlmReportText(exporting::CatalogueCaptions(), texts,
                                             exporting::CatalogueUnits()));
  EXPECT_NE(report.find("Battery Volt      : " + texts[0] + " V\r\n"), std::string::npos);
  EXPECT_NE(texts[0].find(','), std::string::npos);

  // To standard output by default; a record that was not decoded is an error and no file.
  const RunResult toOut = Run({"a.kss", "--report", "2", "--decimal", ","});
  EXPECT_EQ(toOut.exitCode, 0);
  EXPECT_EQ(toOut.out, report);
  const RunResult missing = Run({"a.kss", "--report", "4", "--report-out", "r4.tlm"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("record 4 was not decoded (3 records)"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(m_dir / "r4.tlm"));
}

TEST_F(Cli, FrameLogOnRequestOnly) {
  const auto frames = MakeFrames(2, "2020-01-21", 10);
  WriteFile("a.kss", KissFile(frames));
  const RunResult quiet = Run({"a.kss"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  const RunResult r = Run({"--log", "a.kss"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("2020-01-21 00:00:00 | 090 | 00 ", 0), 0U) << r.out.substr(0, 60);
  EXPECT_NE(r.out.find("\r\n2020-01-21 00:00:01 | 090 | 00 "), std::string::npos);
}

TEST_F(Cli, ForcedReader) {
  const auto frames = MakeFrames(1, "2020-01-21", 11);
  WriteFile("capture.bin", KissFile(frames));
  const RunResult asSatnogs = Run({"--satnogs", "capture.bin", "-o", "a.csv", "--decimal", "."});
  EXPECT_EQ(asSatnogs.exitCode, 0);
  EXPECT_EQ(Read(PathOf("a.csv")), ExpectedCsv({}, '.'));
  WriteFile("capture.csv", SatnogsExport(frames));
  const RunResult asKiss = Run({"--kiss", "capture.csv", "-o", "b.csv", "--decimal", "."});
  EXPECT_EQ(asKiss.exitCode, 0);
  EXPECT_EQ(Read(PathOf("b.csv")), ExpectedCsv({}, '.'));
}

// Without a forced reader, a file that begins with FEND is a KISS capture whatever its name;
// other files go by their name (.kss and .kiss are KISS).
TEST_F(Cli, ChoosesTheReaderByWhatTheFileIs) {
  const auto frames = MakeFrames(2, "2020-01-21", 13);
  struct Case {
    const char* name;
    std::string contents;
    std::vector<Telemetry> records;
  };
  // A KISS capture with text before its first FEND is judged by its name.
  const std::string late = "x" + KissFile(frames);
  const Case cases[] = {
      {"capture.kiss", KissFile(frames), frames},
      {"capture", KissFile(frames), frames},
      {"capture.csv", KissFile(frames), frames},
      {"late.KISS", late, frames},
      {"late.csv", late, {}},
      {"export.kiss.csv", SatnogsExport(frames), {frames[1], frames[0]}},
  };
  for (const Case& c : cases) {
    WriteFile(c.name, c.contents);
    const RunResult r = Run({c.name, "-o", "out.csv", "--decimal", "."});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv(c.records, '.')) << c.name;
  }
}

// Inputs that can be read only once, front to back: a pipe as /dev/stdin and a FIFO. They are
// copied to an unnamed temporary file first, so that a SatNOGS export can be read from its end
// and the first byte of a capture decides its reader without being lost. Nothing is left in
// the temporary folder.
TEST_F(Cli, ReadsPipesAndFifos) {
  const auto frames = MakeFrames(3, "2020-01-21", 21);
  const std::vector<Telemetry> newestFirst(frames.rbegin(), frames.rend());
  WriteFile("export.csv", SatnogsExport(frames));
  WriteFile("capture.bin", KissFile(frames));
  ASSERT_EQ(::mkfifo(PathOf("in.fifo").c_str(), 0600), 0);
  struct Case {
    const char* before;
    std::vector<std::string> args;
    std::vector<Telemetry> records;
  };
  const Case cases[] = {
      {"cat export.csv |", {"--satnogs", "/dev/stdin"}, newestFirst},
      {"cat export.csv |", {"/dev/stdin"}, newestFirst},
      {"cat capture.bin |", {"/dev/stdin"}, frames},
      {"cat export.csv > in.fifo &", {"--satnogs", "in.fifo"}, newestFirst},
      {"cat capture.bin > in.fifo &", {"in.fifo"}, frames},
  };
  const std::string before = "TMPDIR=" + Quote(PathOf("tmp")) + "; export TMPDIR;";
  fs::create_directory(m_dir / "tmp");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out.csv", "--decimal", "."});
    const RunResult r = Run(args, {}, before + c.before);
    const std::string shown = std::string(c.before) + " " + c.args.front();
    EXPECT_EQ(r.exitCode, 0) << shown << ": " << r.err;
    EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv(c.records, '.')) << shown;
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp")) << shown;
  }
}

// A copy that cannot be written (the disk full, here a limit on file sizes) is told with the
// system's reason, and the old export stays.
TEST_F(Cli, PipeWhoseCopyCannotBeWrittenIsTold) {
  // Some 300 KiB of lines: more than the 64 blocks of 512 bytes a file may have.
  WriteFile("export.csv", SatnogsExport(MakeFrames(1500, "2020-01-21", 22)));
  WriteFile("out.csv", "old\r\n");
  fs::create_directory(m_dir / "tmp");
  const std::string before = "TMPDIR=" + Quote(PathOf("tmp")) +
                             "; export TMPDIR; ulimit -f 64; trap '' XFSZ; cat export.csv |";
  for (const bool forced : {true, false}) {
    std::vector<std::string> args{"/dev/stdin", "-o", "out.csv"};
    if (forced) args.insert(args.begin(), "--satnogs");
    const RunResult r = Run(args, {}, before);
    EXPECT_EQ(r.exitCode, 1) << forced;
    EXPECT_NE(r.err.find("cannot read /dev/stdin: its copy in " + PathOf("tmp") +
                         " could not be written: File too large"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Read(PathOf("out.csv")), "old\r\n");
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));
  }
}

// Today's SatNOGS exports: "time|HEX||station" lines, perhaps a heading and a byte-order mark.
// Whatever the reader sets aside or skips is told.
TEST_F(Cli, ReadsTodaysSatnogsExports) {
  const auto frames = MakeFrames(3, "2024-03-10", 14);
  std::string text = "\xEF\xBB\xBFtimestamp|frame|observer|station\r\n";
  for (const Telemetry& t : frames) {
    text += SatnogsLine(t) + "||SONIKS: Station_22-KO04hr\r\n";
  }
  text += "2024-03-10 09:00:00|" + std::string(1026, 'A') + "||SONIKS\r\n";  // 513 bytes
  WriteFile("today.csv", text);
  const RunResult r = Run({"today.csv", "-o", "out.csv", "--decimal", "."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv({frames[2], frames[1], frames[0]}, '.'));
  EXPECT_NE(r.err.find("3 records"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("skipped 1: 1 SatNOGS lines with a frame longer than 512 bytes"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("513"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("first lines set aside as headings: 1"), std::string::npos) << r.err;

  // A KISS frame over the limit keeps its own text.
  WriteFile("long.kss", KissFile(frames) + std::string(600, 'x') + "\xC0");
  const RunResult kiss = Run({"long.kss"});
  EXPECT_NE(kiss.err.find("skipped 1: 1 frames longer than 513 bytes"), std::string::npos)
      << kiss.err;
  EXPECT_EQ(kiss.err.find("headings"), std::string::npos) << kiss.err;
}

// A time text with ';', CR or LF stays one field of one line in the CSV stream.
TEST_F(Cli, LabelsFromFilesKeepTheCsvLayout) {
  auto frames = MakeFrames(2, "2020-01-21", 15);
  frames[0].timestamp = "2020-01-21;00:00:00";
  frames[1].timestamp = "2020-01-21\r\n00:00:0";
  WriteFile("odd.kss", KissFile(frames));
  const RunResult r = Run({"odd.kss", "--csv", "-", "--decimal", "."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  frames[0].timestamp = "2020-01-21 00:00:00";
  frames[1].timestamp = "2020-01-21  00:00:0";
  EXPECT_EQ(r.out, ExpectedCsv(frames, '.'));
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A run stopped by SIGTERM while it writes its export leaves the old export as it was and no
// temporary file. The input is a pipe that never ends, so the run waits with its output open.
TEST_F(Cli, EndedBySignalLeavesTheOldFileAndNoTemporary) {
  WriteFile("out.csv", "old\r\n");
  const std::string fifo = PathOf("in.kss");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = m_dir.string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, 1);
    ::dup2(nowhere, 2);
    if (::chdir(folder.c_str()) == 0) {
      ::execl(KESTUL_CLI_PATH, "kestul-cli", "--kiss", "-o", "out.csv", "in.kss",
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  // The program creates its outputs before it opens its inputs: once the pipe has a reader,
  // the export is being written.
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) ::usleep(10000);
  }
  ASSERT_GE(fd, 0) << "the program never opened its input";
  const std::string frames = KissFile(MakeFrames(20, "2020-01-21", 18));
  EXPECT_EQ(::write(fd, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
  ::usleep(100000);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(fd);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(NamesIn(m_dir), (std::vector<std::string>{"in.kss", "out.csv"}));
  EXPECT_EQ(Read(PathOf("out.csv")), "old\r\n");
}

// The mission archive: importing twice stores each frame once and leaves the CSV as it is
// without --archive; a bare --archive before a FILE takes the default archive.
TEST_F(Cli, ArchiveImportStoresEachFrameOnce) {
  const auto frames = MakeFrames(240, "2024-05-14", 30);
  WriteFile("pass.kss", KissFile(frames));
  const RunResult plain = Run({"pass.kss", "-o", "plain.csv"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const RunResult first = Run({"--archive=a.sqlite", "pass.kss", "-o", "first.csv"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("kestul-cli: frames new: 240, already in the archive: 0, without a UTC "
                           "time: 0\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(Read(PathOf("first.csv")), Read(PathOf("plain.csv")));
  const RunResult again = Run({"--archive", "a.sqlite", "pass.kss"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("frames new: 0, already in the archive: 240"), std::string::npos)
      << again.err;

  const std::string dataHome = PathOf("data");
  ASSERT_EQ(::setenv("XDG_DATA_HOME", dataHome.c_str(), 1), 0);
  const RunResult byDefault = Run({"--archive", "pass.kss"});
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(byDefault.exitCode, 0) << byDefault.err;
  EXPECT_NE(byDefault.err.find("frames new: 240"), std::string::npos) << byDefault.err;
  EXPECT_TRUE(fs::exists(m_dir / "data" / "kestul" / "archive.sqlite"));
}

// Pipes and FIFOs are archived like files: read once, their content known from that one
// reading; the same bytes piped again are the same source, other bytes another one. A device
// that never ends is refused with --archive as without it.
TEST_F(Cli, ArchivesPipesAndFifosLikeFiles) {
  const auto first = MakeFrames(50, "2024-05-14", 33);
  const auto second = MakeFrames(30, "2024-05-16", 34);
  WriteFile("a.kss", KissFile(first));
  WriteFile("b.kss", KissFile(second));
  ASSERT_EQ(::mkfifo(PathOf("in.fifo").c_str(), 0600), 0);
  struct Case {
    std::string before;
    std::string input;
    std::string told;
    std::vector<Telemetry> records;
  };
  const Case cases[] = {
      {"cat a.kss |", "/dev/stdin", "frames new: 50, already in the archive: 0", first},
      {"cat b.kss |", "/dev/stdin", "frames new: 30, already in the archive: 0", second},
      {"cat a.kss |", "/dev/stdin", "frames new: 0, already in the archive: 50", first},
      {"cat b.kss > in.fifo &", "in.fifo", "frames new: 0, already in the archive: 30", second},
  };
  for (const Case& c : cases) {
    // A hang shows as the time-out's exit status 124.
    const RunResult r =
        Run({"--kiss", "--archive=a.sqlite", "-o", "out.csv", "--decimal", ".", c.input}, {},
            c.before + " timeout 60");
    EXPECT_EQ(r.exitCode, 0) << c.before << ": " << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << c.before << ": " << r.err;
    EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv(c.records, '.')) << c.before;
  }
  // Two captures, each one source however often and however it came.
  const RunResult info = Run({"--archive", "a.sqlite", "--info"});
  EXPECT_NE(info.out.find("frames: 80\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("sources: 2\n"), std::string::npos) << info.out;

  // The archive itself given as an input is refused before anything is read, and stays whole.
  const RunResult itself = Run({"--archive=a.sqlite", "-o", "self.csv", "a.kss", "a.sqlite"});
  EXPECT_EQ(itself.exitCode, 2);
  EXPECT_NE(itself.err.find("refusing to write over the input file a.sqlite"), std::string::npos)
      << itself.err;
  EXPECT_NE(Run({"--archive", "a.sqlite", "--info"}).out.find("frames: 80\n"), std::string::npos);

  const RunResult plain = Run({"-o", "z.csv", "/dev/zero"}, {}, "timeout 60");
  const RunResult archived =
      Run({"--archive=a.sqlite", "-o", "z.csv", "/dev/zero"}, {}, "timeout 60");
  EXPECT_NE(plain.exitCode, 124);
  EXPECT_EQ(archived.exitCode, plain.exitCode) << archived.err;
}

// A range read back from the archive is the CSV of the same frames read from files, oldest
// first across files, --to including its second.
TEST_F(Cli, ArchiveRangeIsTheCsvOfItsFrames) {
  const auto later = MakeFrames(4, "2024-05-15", 31);
  const auto earlier = MakeFrames(5, "2024-05-14", 32);
  WriteFile("a.kss", KissFile(later));  // read first
  WriteFile("b.csv", SatnogsExport(earlier));
  ASSERT_EQ(Run({"--archive=m.sqlite", "a.kss", "b.csv"}).exitCode, 0);
  const RunResult r = Run({"--archive", "m.sqlite", "--from", "2024-05-14T00:00:02Z", "--to",
                           "2024-05-15 00:00:01", "-o", "range.csv", "--decimal", "."});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<Telemetry> expected(earlier.begin() + 2, earlier.end());
  expected.insert(expected.end(), later.begin(), later.begin() + 2);
  EXPECT_EQ(Read(PathOf("range.csv")), ExpectedCsv(expected, '.'));
  EXPECT_NE(r.err.find(": 5 frames, 5 records"), std::string::npos) << r.err;

  const RunResult info = Run({"--archive", "m.sqlite", "--info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  for (const char* line : {"frames: 9\n", "first: 2024-05-14 00:00:00 UTC\n",
                           "last: 2024-05-15 00:00:03 UTC\n", "sources: 2\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
  // An archive that is not there is not made by reading it.
  EXPECT_EQ(Run({"--archive=none.sqlite", "--info"}).exitCode, 1);
  EXPECT_EQ(Run({"--archive=none.sqlite", "--from", "2024-05-14 00:00:00"}).exitCode, 1);
  EXPECT_FALSE(fs::exists(m_dir / "none.sqlite"));
}

// Frames of any year the archive holds: --info tells their times (before 1970 too) with a line
// end after its last line; leaving out both bounds reads the whole archive; records whose time
// line protocol cannot carry are told as what they are.
TEST_F(Cli, WholeArchiveOfEveryYear) {
  auto frames = MakeFrames(3, "2024-05-14", 35);
  frames[0].timestamp = "1969-12-31 23:59:58";
  frames[2].timestamp = "9999-12-31 23:59:59";
  WriteFile("pass.kss", KissFile(frames));
  ASSERT_EQ(Run({"--archive=m.sqlite", "pass.kss"}).exitCode, 0);

  const RunResult info = Run({"--archive", "m.sqlite", "--info"});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  for (const char* line :
       {"frames: 3\n", "first: 1969-12-31 23:59:58 UTC\n", "last: 9999-12-31 23:59:59 UTC\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
  }
  ASSERT_FALSE(info.out.empty());
  EXPECT_EQ(info.out.back(), '\n');

  const RunResult all =
      Run({"--archive", "m.sqlite", "-o", "all.csv", "--lp", "all.lp", "--decimal", "."});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(Read(PathOf("all.csv")), ExpectedCsv(frames, '.'));
  const std::string points = Read(PathOf("all.lp"));
  EXPECT_EQ(std::count(points.begin(), points.end(), '\n'), 2) << points;
  EXPECT_NE(all.err.find("1 record with a time line protocol cannot carry (before 1677-09-22 "
                         "or after 2262-04-11 UTC) left out"),
            std::string::npos)
      << all.err;
  EXPECT_EQ(all.err.find("without a UTC time"), std::string::npos) << all.err;
}

// On a terminal a long read shows how far it has come on standard error, on one line wiped
// before the summary; with standard error in a file (a script, a log) nothing of it is shown.
TEST_F(Cli, ProgressOnATerminalOnly) {
  const auto frames = MakeFrames(6000, "2024-05-14", 36);  // 12000 KISS frames
  WriteFile("big.kss", KissFile(frames));
  const RunResult logged = Run({"--archive=m.sqlite", "big.kss", "-o", "out.csv"});
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  EXPECT_EQ(logged.err.find("file 1 of 1"), std::string::npos) << logged.err;
  EXPECT_EQ(logged.err.find('\r'), std::string::npos) << logged.err;

  // `script` runs the program on a terminal of its own and keeps what the terminal showed.
  const std::string command =
      "cd " + Quote(m_dir.string()) + " && script -qec " +
      Quote(Quote(KESTUL_CLI_PATH) + " --archive=n.sqlite big.kss -o out2.csv") +
      " /dev/null >tty.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string shown = Read(PathOf("tty.txt"));
  EXPECT_NE(shown.find("\rfile 1 of 1 (big.kss): 4,096 frames"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" \rkestul-cli: 1 of 1 files read, 12000 frames"), std::string::npos)
      << shown;
  EXPECT_EQ(Read(PathOf("out2.csv")), Read(PathOf("out.csv")));
}

// The JSON Lines and line protocol of a range name each frame's own source and station, as
// an export of the files themselves does: a KISS capture's frames without a station, a SatNOGS
// export's with the station that heard each.
TEST_F(Cli, ArchiveRangeExportsNameEachFramesSourceAndStation) {
  const auto frames = MakeFrames(4, "2024-05-14", 34);
  WriteFile("pass.kss", KissFile({frames[0], frames[1]}));
  WriteFile("heard.csv", SatnogsLine(frames[3]) + "||Station_7\r\n" + SatnogsLine(frames[2]) +
                             "||Station_9\r\n");
  ASSERT_EQ(Run({"--archive=m.sqlite", "pass.kss", "heard.csv"}).exitCode, 0);
  const RunResult r = Run({"--archive", "m.sqlite", "--from", "2024-05-14 00:00:00", "--jsonl",
                           "range.jsonl", "--lp", "range.lp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> json, points;
  for (const auto& [path, lines] :
       {std::pair{"range.jsonl", &json}, std::pair{"range.lp", &points}}) {
    std::istringstream in(Read(PathOf(path)));
    for (std::string line; std::getline(in, line);) lines->push_back(line);
  }
  ASSERT_EQ(json.size(), 4U);
  ASSERT_EQ(points.size(), 4U);
  const struct {
    const char* json;
    const char* series;
  } want[] = {
      {R"("source":"kiss","station":"",)", "kestul,source=kiss "},
      {R"("source":"kiss","station":"",)", "kestul,source=kiss "},
      {R"("source":"satnogs","station":"Station_9",)", "kestul,source=satnogs,station=Station_9 "},
      {R"("source":"satnogs","station":"Station_7",)", "kestul,source=satnogs,station=Station_7 "},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(json[i].find(want[i].json), std::string::npos) << json[i];
    EXPECT_EQ(points[i].rfind(want[i].series, 0), 0U) << points[i].substr(0, 60);
  }
}

// An archive that cannot take the frames (not a database; locked by another writer) is told
// with the frames not archived and exit status 1; the CSV is still written, and a file that
// is not an archive stays as it was.
TEST_F(Cli, ArchiveFailureStillWritesTheOtherOutputs) {
  const auto frames = MakeFrames(10, "2024-05-14", 33);
  WriteFile("pass.kss", KissFile(frames));
  WriteFile("notes.db", "not a database at all, just notes\n");
  RunResult r = Run({"--archive", "notes.db", "pass.kss", "-o", "out.csv", "--decimal", "."});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("notes.db"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frames not archived: 10"), std::string::npos) << r.err;
  EXPECT_EQ(Read(PathOf("notes.db")), "not a database at all, just notes\n");
  EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv(frames, '.'));

  ASSERT_EQ(Run({"--archive=l.sqlite", "--info"}).exitCode, 1);  // not there yet
  ASSERT_EQ(Run({"--archive=l.sqlite", "--kiss", "/dev/null"}).exitCode, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(PathOf("l.sqlite").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  fs::remove(PathOf("out.csv"));
  r = Run({"--archive=l.sqlite", "pass.kss", "-o", "out.csv", "--decimal", "."});
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("locked"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not archived: 10"), std::string::npos) << r.err;
  EXPECT_EQ(Read(PathOf("out.csv")), ExpectedCsv(frames, '.'));
}

// Where the file system has no unnamed files the temporary has a name from the start: the
// program's handler removes it, and the signal still ends the program.
TEST(TemporaryCleanup, SignalRemovesANamedTemporary) {
  std::random_device device;
  const fs::path folder =
      fs::temp_directory_path() / ("kestul_cleanup_test_" + std::to_string(device()));
  fs::create_directories(folder);
  const std::string target = (folder / "out.csv").string();
  std::ofstream(target, std::ios::binary) << "old";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InstallTemporaryCleanup();
    exporting::AtomicFileWriter writer(exporting::TemporaryKind::kNamed);
    const bool open = writer.Open(target) && writer.Write("half of a new export");
    const char answer = open && !writer.TemporaryName().empty() ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  const std::vector<std::string> whileWriting = NamesIn(folder);
  ASSERT_EQ(whileWriting.size(), 2U);
  EXPECT_EQ(whileWriting[0].rfind(".kestul-", 0), 0U) << whileWriting[0];
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"out.csv"});
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "old");
  fs::remove_all(folder);
}

TEST(CliHelpers, FileListOrder) {
  std::vector<std::string> paths = {"/caps/c.kss", "/caps/B.kss", "/caps/a.kss", "/Caps/b.kss",
                                    "/caps/A.kss"};
  SortLikeFileList(paths);
  // Paths equal but for letter case come in the window's order too: by their character codes.
  EXPECT_EQ(paths, (std::vector<std::string>{"/caps/A.kss", "/caps/a.kss", "/Caps/b.kss",
                                             "/caps/B.kss", "/caps/c.kss"}));
}

TEST(CliHelpers, LocaleDecimalPointLeavesTheCLocale) {
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(LocaleDecimalPoint(), '.');
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

}  // namespace
}  // namespace kestul::cli
