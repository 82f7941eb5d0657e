// framegen: writes synthetic KESTUL telemetry captures (a KISS pass and a SatNOGS export, and
// on request a large KISS file or a long SatNOGS export for benchmarks). The same options always
// give the same bytes.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_writer.h"
#include "export/file_writer.h"
#include "mission_writer.h"
#include "telemetry_model.h"

namespace {

namespace fs = std::filesystem;
using kestul::framegen::SimFrame;
using kestul::framegen::TelemetrySimulation;

// Exit status 0 on success, 1 when a write failed and 2 for a bad command line.
constexpr int kExitOk = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: framegen --out DIR [--seed N] [--frames N] [--passes N] [--binary-timestamps]\n"
    "       framegen --kiss-frames N --kiss-out PATH [--seed N] [--binary-timestamps] [--random]\n"
    "       framegen --satnogs-frames N --satnogs-out PATH [--seed N]\n"
    "       framegen --mission DIR [--days N] [--passes-per-day N] [--frames-per-pass N]\n"
    "                [--stations N] [--seed N]\n"
    "\n"
    "Writes synthetic KESTUL telemetry (never real captures):\n"
    "  --out DIR            DIR/kestul-pass.kss (one pass, KISS) and DIR/kestul-satnogs.csv\n"
    "                       (the following passes as a SatNOGS export, newest first)\n"
    "  --seed N             simulation seed (default 1)\n"
    "  --frames N           telemetry frames in the KISS pass (default 240)\n"
    "  --passes N           passes in the SatNOGS export (default 3)\n"
    "  --binary-timestamps  KISS timestamps as 8-byte big-endian milliseconds since 1970 UTC\n"
    "                       instead of text\n"
    "  --kiss-frames N      with --kiss-out: a KISS file of N telemetry frames, pass after pass\n"
    "  --random             with --kiss-frames: frames of random bytes, one a second, instead of\n"
    "                       the simulated satellite's\n"
    "  --kiss-out PATH      where to write that file\n"
    "  --satnogs-frames N   with --satnogs-out: a SatNOGS export of N telemetry frames, lines\n"
    "                       \"time|HEX||station\", newest first, every frame once\n"
    "  --satnogs-out PATH   where to write that file\n"
    "  --mission DIR        a mission for the archive: DIR/kiss/DAY.kss and\n"
    "                       DIR/satnogs/station-K/DAY.csv, passes heard by several stations\n"
    "                       (default 365 days of 160 passes of 240 frames, 3 stations)\n";

// The counts -1 mean "not given". main checks that each count comes together with its output path.
struct Options {
  std::string outDir;
  std::uint64_t seed = 1;
  int frames = 240;
  int passes = 3;
  bool binaryTimestamps = false;
  bool random = false;
  long long kissFrames = -1;
  std::string kissOut;
  long long satnogsFrames = -1;
  std::string satnogsOut;
};

// Returns kExitUsage, so a caller can return its result directly.
int UsageError(const std::string& message) {
  std::cerr << "framegen: " << message << "\n(framegen --help lists the options)\n";
  return kExitUsage;
}

// A whole decimal number in lo..hi, nothing else.
bool ParseNumber(std::string_view text, long long lo, long long hi, long long& value) {
  // Only plain digits are accepted: a sign, a space or an empty text is rejected. Leading zeros
  // are allowed, so "007" gives 7.
  if (text.empty() || text.size() > 19) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // The range is checked only after every character has been read, so "12x" fails on the x before
  // any range check.
  if (v < lo || v > hi) return false;
  value = v;
  return true;
}

// Tells a failed write; the target was left as it was and no temporary file stays.
int WriteFailed(const std::string& path, const kestul::Status& status) {
  std::cerr << "framegen: " << path << ": " << status.Reason() << "\n";
  return kExitWriteFailed;
}

int WriteSamples(const Options& options) {
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing. A folder that already
  // exists is no error.
  fs::create_directories(options.outDir, ec);
  if (ec) {
    std::cerr << "framegen: " << options.outDir << ": " << ec.message() << "\n";
    return kExitWriteFailed;
  }
  // One simulation feeds both files, KISS pass first. The export's frames therefore continue in
  // time after the KISS pass.
  TelemetrySimulation simulation(options.seed);
  std::string kiss;
  kestul::framegen::AppendKissCapture(kiss, simulation.NextPass(options.frames),
                                      options.binaryTimestamps);

  // The export holds the passes after the KISS pass, as the network collected them.
  kestul::framegen::SplitMix64 lengths(options.seed ^ 0x50415353ull);
  std::vector<SimFrame> received;
  for (int p = 0; p < options.passes; ++p) {
    // Below(16) adds 0..15, so each exported pass has 85 to 100 frames.
    const int count = 85 + static_cast<int>(lengths.Below(16));
    std::vector<SimFrame> pass = simulation.NextPass(count);
    received.insert(received.end(), pass.begin(), pass.end());
  }
  const std::string satnogs = kestul::framegen::SatnogsExport(received, options.seed);

  // Each file is whole or not there: a failed write never leaves half a capture under its name.
  const fs::path dir(options.outDir);
  // The table holds pointers, so the two file texts are not copied.
  const std::pair<const char*, const std::string*> files[] = {{"kestul-pass.kss", &kiss},
                                                              {"kestul-satnogs.csv", &satnogs}};
  for (const auto& [name, contents] : files) {
    const std::string path = (dir / name).string();
    const kestul::Status written = kestul::exporting::WriteFileAtomically(path, *contents);
    // The first failure returns at once. When the CSV fails, the KISS file already written stays
    // in place.
    if (!written) return WriteFailed(path, written);
  }
  return kExitOk;
}

// A long SatNOGS export, written pass by pass from the end so that memory stays small. It
// seeks back through the file, which the core's sequential atomic writer does not, so it goes
// through a temporary of its own that replaces the target once complete.
int WriteLongSatnogs(const Options& options) {
  const fs::path path(options.satnogsOut);
  // The temporary sits next to the target, for example "out.csv" becomes "out.csv.part". This
  // keeps the rename on the same file system.
  fs::path temporary = path;
  temporary += ".part";
  std::error_code ec;
  {
    // The inner scope closes the stream before the rename, so all data is flushed and the file is
    // released first.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // !out catches a file that could not be opened, before any writing is tried.
    if (!out ||
        !kestul::framegen::WriteLongSatnogsExport(out, options.satnogsFrames, options.seed)) {
      std::cerr << "framegen: " << temporary.string() << ": write failed\n";
      // Removing with an error_code does not throw; a failed clean-up is not reported.
      fs::remove(temporary, ec);
      return kExitWriteFailed;
    }
  }
  // On success the rename puts the complete file in place of the target, replacing any earlier
  // file of that name.
  fs::rename(temporary, path, ec);
  if (ec) {
    std::cerr << "framegen: " << path.string() << ": " << ec.message() << "\n";
    fs::remove(temporary, ec);
    return kExitWriteFailed;
  }
  return kExitOk;
}

// A large capture, written pass by pass so that memory stays small; it replaces the target
// only once it is complete.
int WriteLargeKiss(const Options& options) {
  // If Open fails, status is false, so the loop writes nothing, Commit is skipped and the open
  // error is reported.
  kestul::exporting::AtomicFileWriter writer;
  kestul::Status status = writer.Open(options.kissOut);
  TelemetrySimulation simulation(options.seed);
  // Used only in --random mode. Its draws carry on from chunk to chunk, so the bytes match a
  // single unchunked run.
  kestul::framegen::SplitMix64 random(options.seed);
  std::string chunk;
  for (long long left = options.kissFrames; left > 0 && status;) {
    // Chunks of at most 240 frames: 500 frames give 240, 240 and 20.
    const int count = left < 240 ? static_cast<int>(left) : 240;
    chunk.clear();
    if (options.random) {
      // Times continue across chunks: the second chunk of random frames starts at kFirstFrameMs +
      // 240000.
      const long long done = options.kissFrames - left;
      kestul::framegen::AppendRandomKissCapture(chunk, count,
                                                kestul::framegen::kFirstFrameMs + 1000 * done,
                                                random, options.binaryTimestamps);
    } else {
      kestul::framegen::AppendKissCapture(chunk, simulation.NextPass(count),
                                          options.binaryTimestamps);
    }
    status = writer.Write(chunk);
    left -= count;
  }
  // Commit runs only when every chunk was written. After a failure the target is not replaced.
  if (status) status = writer.Commit();
  return status ? kExitOk : WriteFailed(options.kissOut, status);
}

}  // namespace

int main(int argc, char** argv) {
  // --mission must be the first argument; MissionMain then reads the whole argv itself.
  if (argc > 1 && std::string_view(argv[1]) == "--mission") {
    return kestul::framegen::MissionMain(argc, argv);
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // --help ends the program at once, even after other options or bad values.
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitOk;
    }
    if (arg == "--binary-timestamps") {
      options.binaryTimestamps = true;
      continue;
    }
    if (arg == "--random") {
      options.random = true;
      continue;
    }
    // Every option other than the two flags above takes the next argument as its value.
    const bool takesValue = arg == "--out" || arg == "--seed" || arg == "--frames" ||
                            arg == "--passes" || arg == "--kiss-frames" || arg == "--kiss-out" ||
                            arg == "--satnogs-frames" || arg == "--satnogs-out";
    if (!takesValue) return UsageError("unknown option '" + std::string(arg) + "'");
    if (i + 1 >= argc) return UsageError("option " + std::string(arg) + " needs a value");
    // The pre-increment uses up the value, so the loop goes on with the argument after it.
    const std::string_view value = argv[++i];
    long long number = 0;
    if (arg == "--out") {
      if (value.empty()) return UsageError("--out needs a folder");
      options.outDir = value;
    } else if (arg == "--kiss-out") {
      if (value.empty()) return UsageError("--kiss-out needs a path");
      options.kissOut = value;
    } else if (arg == "--satnogs-out") {
      if (value.empty()) return UsageError("--satnogs-out needs a path");
      options.satnogsOut = value;
    } else if (arg == "--seed") {
      // The largest seed has 18 digits, which fits ParseNumber's 19-character limit.
      if (!ParseNumber(value, 0, 999999999999999999LL, number)) {
        return UsageError("--seed takes a whole number, not '" + std::string(value) + "'");
      }
      options.seed = static_cast<std::uint64_t>(number);
    } else if (arg == "--frames" || arg == "--passes") {
      if (!ParseNumber(value, 0, 1000000, number)) {
        return UsageError(std::string(arg) + " takes a number 0..1000000, not '" +
                          std::string(value) + "'");
      }
      (arg == "--frames" ? options.frames : options.passes) = static_cast<int>(number);
    } else {  // --kiss-frames or --satnogs-frames
      if (!ParseNumber(value, 0, 1000000000000LL, number)) {
        return UsageError(std::string(arg) + " takes a whole number, not '" + std::string(value) +
                          "'");
      }
      (arg == "--kiss-frames" ? options.kissFrames : options.satnogsFrames) = number;
    }
  }
  // The two must come together or not at all. The count is tested with >= 0 because 0 frames is a
  // valid request.
  if ((options.kissFrames >= 0) != !options.kissOut.empty()) {
    return UsageError("--kiss-frames and --kiss-out go together");
  }
  // --random is checked against --kiss-out; a missing --kiss-frames is already caught by the
  // pairing check above.
  if (options.random && options.kissOut.empty()) {
    return UsageError("--random goes with --kiss-frames");
  }
  if ((options.satnogsFrames >= 0) != !options.satnogsOut.empty()) {
    return UsageError("--satnogs-frames and --satnogs-out go together");
  }
  // At least one of the three kinds of output must be asked for.
  if (options.outDir.empty() && options.kissOut.empty() && options.satnogsOut.empty()) {
    return UsageError(
        "nothing to write: give --out DIR, --kiss-frames N --kiss-out PATH or --satnogs-frames N "
        "--satnogs-out PATH");
  }
  // The outputs are written in a fixed order: samples, large KISS, then long SatNOGS. The first
  // failure returns its code and skips the rest.
  if (!options.outDir.empty()) {
    const int rc = WriteSamples(options);
    if (rc != kExitOk) return rc;
  }
  if (!options.kissOut.empty()) {
    const int rc = WriteLargeKiss(options);
    if (rc != kExitOk) return rc;
  }
  if (!options.satnogsOut.empty()) return WriteLongSatnogs(options);
  return kExitOk;
}
