// Whole synthetic missions: see mission_writer.h.
#include "mission_writer.h"

#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "capture_writer.h"
#include "export/file_writer.h"
#include "telemetry_encoder.h"
#include "telemetry_model.h"

namespace kestul::framegen {
namespace {

namespace fs = std::filesystem;

// Milliseconds in one UTC day; files are cut at these boundaries.
constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kFrameStepMs = 1000;

// Gives one line in the same layout as the long export, with the given station name after "||".
std::string SatnogsLine(const SimFrame& frame, const std::string& station) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string line = FormatTimestamp(frame.timeMs);
  line.push_back('|');
  for (std::uint8_t byte : EncodeTelemetryFrame(frame.values)) {
    line.push_back(kHexDigits[byte >> 4]);
    line.push_back(kHexDigits[byte & 0x0F]);
  }
  line += "||" + station + "\r\n";
  return line;
}

}  // namespace

Status WriteMission(const MissionOptions& options, MissionCounts& counts) {
  // The counts are reset, so they describe only this call, even when the call fails partway.
  counts = MissionCounts{};
  const fs::path out(options.outDir);
  std::error_code ec;
  fs::create_directories(out / "kiss", ec);
  // The loop stops at the first error, and ec then carries it to the check below.
  for (int s = 1; s <= options.stations && !ec; ++s) {
    fs::create_directories(out / "satnogs" / ("station-" + std::to_string(s)), ec);
  }
  if (ec) return Status::Failure(out.string() + ": " + ec.message());

  TelemetrySimulation simulation(options.seed);
  // A fixed constant is XORed into the seed, so the mission's choices do not use the same stream
  // as the simulation.
  SplitMix64 random(options.seed ^ 0x4D495353494F4E21ull);
  // Whole seconds: a SatNOGS time and a KISS time of the same frame are then equal.
  const std::int64_t firstDay = kFirstFrameMs / kDayMs * kDayMs;
  // A zero passesPerDay is treated as 1 to avoid dividing by zero. With 160 passes a slot is
  // 540000 ms (9 minutes).
  const std::int64_t slotMs = kDayMs / (options.passesPerDay > 0 ? options.passesPerDay : 1);
  std::vector<SimFrame> kissFrames;
  // One list of lines per SatNOGS station. The lists are rebuilt each day, so memory holds a
  // single day.
  std::vector<std::vector<std::string>> stationLines(static_cast<std::size_t>(options.stations));
  for (int day = 0; day < options.days; ++day) {
    const std::int64_t dayStart = firstDay + day * kDayMs;
    kissFrames.clear();
    for (auto& lines : stationLines) lines.clear();
    for (int p = 0; p < options.passesPerDay; ++p) {
      std::vector<SimFrame> pass = simulation.NextPass(options.framesPerPass);
      const std::int64_t start =
          dayStart + p * slotMs + static_cast<std::int64_t>(random.Below(60)) * 1000;
      for (std::size_t i = 0; i < pass.size(); ++i) {
        // The simulation's own times are replaced by slot times, so a frame's time depends only on
        // its day, slot and index.
        pass[i].timeMs = start + static_cast<std::int64_t>(i) * kFrameStepMs;
      }
      counts.frames += static_cast<std::int64_t>(pass.size());
      // Who hears this pass: the own station more often than not, each SatNOGS station now and
      // then, and somebody always. A station that hears a pass misses a frame now and then.
      const bool own = random.Chance(0.6);
      std::vector<bool> heard(static_cast<std::size_t>(options.stations));
      bool anyone = own;
      // Every station draws even once anyone is true. Each pass therefore uses exactly 1 +
      // stations draws before the per-frame draws.
      for (std::size_t s = 0; s < heard.size(); ++s) anyone |= (heard[s] = random.Chance(0.4));
      for (std::size_t i = 0; i < pass.size(); ++i) {
        bool kept = false;
        for (std::size_t s = 0; s < heard.size(); ++s) {
          // Because of short-circuiting, the 0.95 draw is taken only for stations that heard the
          // pass.
          if (heard[s] && random.Chance(0.95)) {
            stationLines[s].push_back(SatnogsLine(pass[i], "station-" + std::to_string(s + 1)));
            kept = true;
          }
        }
        // A frame goes to KISS when the own station heard the pass, when nobody did, or when no
        // station kept it. This is what puts every frame in at least one file.
        if (own || !anyone || !kept) kissFrames.push_back(pass[i]);
      }
    }
    // The first ten characters of the day's timestamp give "YYYY-MM-DD" for the file names.
    const std::string date = FormatTimestamp(dayStart).substr(0, 10);
    std::string kiss;
    AppendKissCapture(kiss, kissFrames, true);
    const std::string kissPath = (out / "kiss" / (date + ".kss")).string();
    // The KISS file is written every day, even when it holds no frames, and counts as a file.
    Status written = exporting::WriteFileAtomically(kissPath, kiss);
    if (!written) return Status::Failure(kissPath + ": " + written.Reason());
    counts.kissFrames += static_cast<std::int64_t>(kissFrames.size());
    ++counts.files;
    for (std::size_t s = 0; s < stationLines.size(); ++s) {
      // A station that heard nothing that day gets no file for it.
      if (stationLines[s].empty()) continue;
      std::string text;
      for (auto it = stationLines[s].rbegin(); it != stationLines[s].rend(); ++it) text += *it;
      const std::string path =
          (out / "satnogs" / ("station-" + std::to_string(s + 1)) / (date + ".csv")).string();
      written = exporting::WriteFileAtomically(path, text);
      if (!written) return Status::Failure(path + ": " + written.Reason());
      counts.satnogsLines += static_cast<std::int64_t>(stationLines[s].size());
      ++counts.files;
    }
  }
  return Status::Ok();
}

// argv[1] is "--mission", so the loop reads the whole command line as option and value pairs.
int MissionMain(int argc, char** argv) {
  MissionOptions options;
  auto usage = [](const std::string& message) {
    std::cerr << "framegen: " << message
              << "\nusage: framegen --mission DIR [--days N] [--passes-per-day N] "
                 "[--frames-per-pass N] [--stations N] [--seed N]\n";
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage("option " + std::string(arg) + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--mission") {
      options.outDir = value;
      continue;
    }
    long long number = -1;
    // At most 11 digits, so std::stoll cannot overflow. Anything other than plain digits leaves
    // number at -1 and is rejected.
    if (!value.empty() && value.size() < 12 &&
        value.find_first_not_of("0123456789") == std::string::npos) {
      number = std::stoll(value);
    }
    // Only --seed may exceed 100000. Every value is checked as a number, even for --mission, where
    // DIR is kept as text before this point.
    if (number < 0 || (arg != "--seed" && number > 100000)) {
      return usage(std::string(arg) + " takes a whole number, not '" + value + "'");
    }
    if (arg == "--days") {
      options.days = static_cast<int>(number);
    } else if (arg == "--passes-per-day") {
      options.passesPerDay = static_cast<int>(number);
    } else if (arg == "--frames-per-pass") {
      options.framesPerPass = static_cast<int>(number);
    } else if (arg == "--stations") {
      options.stations = static_cast<int>(number);
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint64_t>(number);
    } else {
      return usage("unknown option '" + std::string(arg) + "'");
    }
  }
  if (options.outDir.empty()) return usage("--mission needs a folder");
  MissionCounts counts;
  const Status status = WriteMission(options, counts);
  if (!status) {
    std::cerr << "framegen: " << status.Reason() << "\n";
    // Exit 1 for a failed write and 2 for usage, as in the other modes.
    return 1;
  }
  std::cout << "mission: " << counts.frames << " frames, " << counts.kissFrames
            << " in KISS captures, " << counts.satnogsLines << " SatNOGS lines, " << counts.files
            << " files\n";
  return 0;
}

}  // namespace kestul::framegen
