// End to end through a real TNC: a pass of 240 telemetry frames from the simulation is turned
// into 9600-baud audio by Dire Wolf's gen_packets, demodulated by direwolf from its standard
// input and served on its KISS TCP port to kestul-cli --kiss-tcp.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "capture_writer.h"
#include "live_test_util.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace kestul::cli {
namespace {

namespace fs = std::filesystem;
using livetest::Child;
using livetest::CountLines;
using livetest::ReadFile;
using livetest::WaitUntil;

constexpr int kFrames = 240;
// gen_packets makes the 16-byte header of "KESTUL>CQ:" and ends the information field with a
// line end of its own, so 73 of the encoder's 74 information bytes go on air: every field
// lies in them (the last byte carries none).
constexpr int kInformationOnAir = 73;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// A frame in the monitor form gen_packets reads; bytes that are not plain printable text
// (and the brackets that start an escape) written as <0xNN>.
std::string MonitorLine(const framegen::TelemetryFrame& frame) {
  std::string line = "KESTUL>CQ:";
  for (int i = 0; i < kInformationOnAir; ++i) {
    const std::uint8_t b = frame[static_cast<std::size_t>(framegen::kHeaderLength + i)];
    if (b > 0x20 && b < 0x7F && b != '<' && b != '>') {
      line += static_cast<char>(b);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "<0x%02x>", b);
      line += escaped;
    }
  }
  return line + "\n";
}

// A TCP port in the range direwolf accepts that nobody listens on just now.
int FreePort() {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = 20000 + static_cast<int>(random() % 29000);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

// The CSV lines without the heading and without each line's timestamp field.
std::vector<std::string> ValuesOfLines(const std::string& csv) {
  std::vector<std::string> lines;
  std::size_t start = csv.find('\n') + 1;
  while (start < csv.size()) {
    const std::size_t end = csv.find('\n', start);
    const std::string line = csv.substr(start, end - start);
    lines.push_back(line.substr(line.find(';')));
    start = end + 1;
  }
  return lines;
}

TEST(DireWolf, PassThroughARealTncGivesTheRecordsOfTheFile) {
  const std::string direwolf = FindProgram("direwolf");
  const std::string genPackets = FindProgram("gen_packets");
  if (direwolf.empty() || genPackets.empty()) {
    GTEST_SKIP() << "Dire Wolf (direwolf, gen_packets) is not installed: scripts/deps.sh "
                    "installs the Debian package direwolf";
  }
  std::signal(SIGPIPE, SIG_IGN);  // direwolf may go while its audio is written
  const fs::path dir = fs::temp_directory_path() /
                       ("kestul_direwolf_test_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const auto at = [&](const char* name) { return (dir / name).string(); };

  // The pass, as monitor lines for the TNC and as a KISS file written directly.
  framegen::TelemetrySimulation simulation(11);
  const std::vector<framegen::SimFrame> pass = simulation.NextPass(kFrames);
  std::string lines;
  for (const framegen::SimFrame& f : pass) {
    lines += MonitorLine(framegen::EncodeTelemetryFrame(f.values));
  }
  std::ofstream(at("frames.txt")) << lines;
  std::string direct;
  framegen::AppendKissCapture(direct, pass, true);
  std::ofstream(at("direct.kss"), std::ios::binary) << direct;

  Child generate(genPackets, {"-B", "9600", "-r", "48000", "-o", at("audio.wav"), at("frames.txt")},
                 at("gen.out"), at("gen.err"));
  ASSERT_EQ(generate.Wait(60), 0) << ReadFile(at("gen.err"));
  // direwolf reads raw 16-bit samples from standard input: the samples of the WAV's data
  // chunk, without its header.
  const std::string wav = ReadFile(at("audio.wav"));
  const std::size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::string samples = wav.substr(data + 8);

  const int port = FreePort();
  ASSERT_NE(port, 0);
  std::ofstream(at("direwolf.conf")) << "ADEVICE stdin null\nARATE 48000\nCHANNEL 0\n"
                                        "MODEM 9600\nAGWPORT 0\nKISSPORT "
                                     << port << "\n";
  int audio[2];
  ASSERT_EQ(pipe(audio), 0);
  fcntl(audio[1], F_SETFD, FD_CLOEXEC);
  Child tnc(direwolf, {"-c", at("direwolf.conf"), "-t", "0"}, at("tnc.out"), at("tnc.err"),
            audio[0]);
  close(audio[0]);
  const auto tncSays = [&](const char* text) {
    return ReadFile(at("tnc.out")).find(text) != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil([&] { return tncSays("Ready to accept KISS TCP"); }, 20))
      << ReadFile(at("tnc.out")) << ReadFile(at("tnc.err"));

  Child live(KESTUL_CLI_PATH,
             {"--decimal", ".", "--kiss-tcp", "127.0.0.1:" + std::to_string(port), "-o",
              at("live.csv"), "--capture", at("live.kss")},
             at("live.out"), at("live.err"));
  // direwolf takes up a client a moment after the connection is made; frames decoded before
  // that go to nobody.
  ASSERT_TRUE(WaitUntil([&] { return tncSays("Attached to KISS TCP client"); }, 20))
      << ReadFile(at("tnc.out")) << ReadFile(at("live.err"));

  std::size_t written = 0;
  while (written < samples.size()) {
    const ssize_t n = write(audio[1], samples.data() + written, samples.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(written, samples.size());
  const bool allArrived =
      WaitUntil([&] { return CountLines(ReadFile(at("live.csv"))) >= kFrames + 1; }, 60);
  close(audio[1]);  // end of the audio: direwolf exits and closes the connection
  EXPECT_TRUE(allArrived) << ReadFile(at("live.err"));
  EXPECT_EQ(live.Wait(30), 0) << ReadFile(at("live.err"));
  tnc.Wait(10);

  Child fromFile(KESTUL_CLI_PATH, {"--decimal", ".", "-o", at("direct.csv"), at("direct.kss")},
                 at("direct.out"), at("direct.err"));
  ASSERT_EQ(fromFile.Wait(30), 0) << ReadFile(at("direct.err"));
  Child back(KESTUL_CLI_PATH, {"--decimal", ".", "-o", at("back.csv"), at("live.kss")},
             at("back.out"), at("back.err"));
  ASSERT_EQ(back.Wait(30), 0) << ReadFile(at("back.err"));

  const std::string liveCsv = ReadFile(at("live.csv"));
  const std::vector<std::string> liveValues = ValuesOfLines(liveCsv);
  ASSERT_EQ(liveValues.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(liveValues, ValuesOfLines(ReadFile(at("direct.csv"))));
  EXPECT_EQ(ReadFile(at("back.csv")), liveCsv);
  EXPECT_NE(ReadFile(at("live.err")).find("240 telemetry frames, 240 records"), std::string::npos)
      << ReadFile(at("live.err"));
}

}  // namespace
}  // namespace kestul::cli
