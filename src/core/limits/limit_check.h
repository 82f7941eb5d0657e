// The level of one value against its channel's limits: ok, yellow or red, and which limit it
// crossed. A pure function of the value and the limits, cheap enough to run for all 47
// channels of every record; the texts for tool tips and messages are made only on demand.
// Texts are UTF-8 (the degree sign of a unit included) and numbers are written with "."
// whatever the locale.
#pragma once

#include <cstdint>
#include <string>

#include "limits/limit_set.h"

namespace kestul {

enum class LimitLevel : std::uint8_t { kOk = 0, kYellow = 1, kRed = 2 };

enum class Crossing : std::uint8_t {
  kNone,       // inside every range
  kAbove,      // above the range's upper limit
  kBelow,      // below the range's lower limit
  kState,      // a mode value whose name the file lists for this level
  kNotFinite,  // NaN or an infinity: always red, on every channel with limits
  kLamp,       // a lamp bit that differs from the expected one
};

struct LimitCheck {
  LimitLevel level = LimitLevel::kOk;
  Crossing crossing = Crossing::kNone;
  // The limit crossed (kAbove, kBelow), the expected bit (kLamp); 0 otherwise.
  double limit = 0;
};

// The check of a channel value. The red range is tested first (it contains the yellow one),
// then the yellow range; on a mode channel a value listed in red_states is red, in
// yellow_states yellow, and the worse of states and ranges wins. A channel without limits is
// always ok, whatever its value.
LimitCheck CheckValue(const ChannelLimits& limits, double value);

// The check of a lamp bit (0 or 1) against its expected state.
LimitCheck CheckLamp(const LampLimits& limits, int bit);

// "yellow", "red" or "ok".
const char* LevelName(LimitLevel level);
// "above", "below", "state", "not_finite", "lamp" or "none": the machine names of the JSON
// report.
const char* CrossingName(Crossing crossing);

// The crossed limit in words for a channel's tool tip or message: "above yellow 8.4 V",
// "below red 6.0 V" (the limit as the file spells it), "red state SAFE", "not a finite
// number"; empty for an ok check.
std::string DescribeCheck(const LimitSet& limits, int channel, const LimitCheck& check,
                          double value);
// The same for a lamp: "expected 1, is 0"; empty for an ok check.
std::string DescribeLampCheck(const LimitCheck& check);

// The shortest text that reads back as the same double, with "." ("8.4", "6", "-0.5",
// "1e+20"); "nan", "inf", "-inf" for the values that are not finite.
std::string FormatLimitNumber(double value);
// The same into a buffer of at least 32 bytes; returns the end of the text.
char* WriteLimitNumber(char* out, double value);

// The channel's unit in UTF-8 ("V", "°/s"), or empty.
std::string UnitUtf8(int channel);

}  // namespace kestul
