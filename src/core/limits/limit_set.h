// The limits of the telemetry: per channel a yellow and a red allowed range, the mode names
// that count as yellow or red on the two mode channels, the expected state of each status
// lamp, how many samples in a row open an episode and how far back inside closes it, and the
// two colours. A LimitSet is plain data: the limits file fills it (limits_file.h), checks and
// episodes read it (limit_check.h, episode_tracker.h).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "decode/channel_catalogue.h"

namespace kestul {

// One allowed range, inclusive: lo <= value <= hi. A side that the file leaves empty is
// infinite, so that the comparison needs no branch on it.
struct LimitRange {
  bool set = false;  // false: this range was not given
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  // The limits as the file spells them ("6.0"), for messages; empty for an open side.
  std::string loText;
  std::string hiText;

  bool Contains(double value) const { return lo <= value && value <= hi; }
};

// Whole values 0..63 of a mode channel whose name the file lists: bit v stands for value v.
using StateMask = std::uint64_t;

struct ChannelLimits {
  // The red range contains the yellow one (the file parser drops a yellow range that breaks
  // this); the checks rely on it.
  LimitRange yellow;
  LimitRange red;
  StateMask yellowStates = 0;  // only on the mode channels 6 and 7
  StateMask redStates = 0;
  int persistence = 1;  // samples in a row outside before an episode opens, >= 1
  double deadband = 0;  // how far back inside the range before an episode closes, >= 0

  // Whether anything is checked for this channel at all.
  bool Any() const { return yellow.set || red.set || yellowStates != 0 || redStates != 0; }
};

struct LampLimits {
  int expect = -1;  // 0 or 1; -1: no expectation, the lamp is not checked
  int persistence = 1;
  bool Any() const { return expect >= 0; }
};

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline constexpr Rgb kDefaultYellow{0xE6, 0xB8, 0x00};
inline constexpr Rgb kDefaultRed{0xD0, 0x30, 0x30};

struct LimitSet {
  std::array<ChannelLimits, kChannelCount> channels{};
  std::array<LampLimits, kLampCount> lamps{};
  Rgb yellowColor = kDefaultYellow;
  Rgb redColor = kDefaultRed;

  // Whether any channel or lamp is checked: an empty set changes nothing anywhere.
  bool Empty() const;
};

}  // namespace kestul
