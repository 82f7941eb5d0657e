// kestul-cli --kiss-tcp --limits: the bundled pass sent by a test TNC; each episode is told on
// standard error while the connection is still open, and the report and exit status are those
// of the batch run over the same capture.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "live_test_util.h"

namespace kestul::cli {
namespace {

namespace fs = std::filesystem;
using livetest::Child;
using livetest::ReadFile;
using livetest::TestServer;
using livetest::WaitUntil;

const std::string kPass = KESTUL_SAMPLES_DIR "/kestul-pass.kss";
const std::string kLimits = KESTUL_SAMPLES_DIR "/limits.ini";

TEST(LiveLimits, EpisodesToldAsTheyHappenAndReportedLikeTheBatchRun) {
  std::random_device device;
  const fs::path dir =
      fs::temp_directory_path() / ("kestul_live_limits_" + std::to_string(device()));
  fs::create_directories(dir);
  const auto path = [&dir](const char* name) { return (dir / name).string(); };

  Child batch(KESTUL_CLI_PATH, {kPass, "--limits", kLimits, "--limits-report", "-"},
              path("batch.jsonl"), path("batch.err"));
  EXPECT_EQ(batch.Wait(20), 4) << ReadFile(path("batch.err"));

  TestServer server;
  Child live(
      KESTUL_CLI_PATH,
      {"--kiss-tcp", server.Address(), "--limits", kLimits, "--limits-report", path("live.jsonl")},
      path("out"), path("err"));
  ASSERT_TRUE(server.Accept(10));
  ASSERT_TRUE(server.Send(ReadFile(kPass)));
  // The LOWPWR episode opens and closes in the middle of the pass.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string err = ReadFile(path("err"));
        return err.find("RED obc_mode state LOWPWR") != std::string::npos &&
               err.find("END red obc_mode after 38 samples, worst state LOWPWR") !=
                   std::string::npos;
      },
      10))
      << ReadFile(path("err"));
  server.CloseConnection();
  EXPECT_EQ(live.Wait(10), 4) << ReadFile(path("err"));
  EXPECT_EQ(ReadFile(path("live.jsonl")), ReadFile(path("batch.jsonl")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kestul::cli
