// A whole mission of synthetic captures, for the mission archive's tests and benchmarks: days of
// passes, each pass heard by the operator's own station (one KISS capture a day) and by some
// SatNOGS stations (one export per station and day), so that many frames arrive through
// several files and stations. The same options always give the same files.
#pragma once

#include <cstdint>
#include <string>

#include "frame/status.h"

namespace kestul::framegen {

struct MissionOptions {
  std::string outDir;
  int days = 365;
  int passesPerDay = 160;
  int framesPerPass = 240;
  int stations = 3;  // SatNOGS stations besides the own KISS station
  std::uint64_t seed = 1;
};

struct MissionCounts {
  std::int64_t frames = 0;        // distinct frames of the mission
  std::int64_t kissFrames = 0;    // frames in the KISS captures
  std::int64_t satnogsLines = 0;  // lines in the SatNOGS exports
  std::int64_t files = 0;
};

// Writes OUT/kiss/YYYY-MM-DD.kss (binary timestamps) and OUT/satnogs/station-K/YYYY-MM-DD.csv
// (lines "YYYY-MM-DD HH:MM:SS|HEX||station-K", newest first). Passes begin at regular slots of
// the day from kFirstFrameMs on, give or take a minute; frames are 1 s apart, so the passes of a
// day are apart by more than the archive's segment gap whenever passesPerDay allows. Every
// frame is in at least one file. Memory is one day's files.
Status WriteMission(const MissionOptions& options, MissionCounts& counts);

// The command line of the mission mode: "framegen --mission DIR [--days N] [--passes-per-day N]
// [--frames-per-pass N] [--stations N] [--seed N]" (argv[0] is the program).
int MissionMain(int argc, char** argv);

}  // namespace kestul::framegen
