// Checks of values and lamp bits against their limits, and the words for what was crossed.
#include "limits/limit_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "decode/channel_catalogue.h"

namespace kestul {
namespace {

// The bit of a whole mode value 0..63 in a state mask, or 0 for any other value.
StateMask StateBit(double value) {
  // NaN fails both comparisons, so it gets no bit. The range also keeps the shift below 64, since
  // shifting a 64-bit mask by 64 or more is undefined.
  if (!(value >= 0 && value < 64)) return 0;
  const auto whole = static_cast<unsigned>(value);
  // Only whole values name a state: 5.0 gives bit 5, but 5.5 gives 0, because the cast drops the
  // fraction and no longer equals the value.
  if (static_cast<double>(whole) != value) return 0;
  return StateMask{1} << whole;
}

// Null on any channel other than the two mode channels; DescribeCheck then writes the value as a
// number.
const char* ModeName(int channel, double value) {
  if (channel == kObcModeChannel) return ObcModeName(value);
  if (channel == kModeChangeChannel) return ModeChangeName(value);
  return nullptr;
}

}  // namespace

bool LimitSet::Empty() const {
  for (const ChannelLimits& c : channels) {
    if (c.Any()) return false;
  }
  for (const LampLimits& l : lamps) {
    if (l.Any()) return false;
  }
  return true;
}

LimitCheck CheckValue(const ChannelLimits& limits, double value) {
  if (!limits.Any()) return {};
  // NaN fails every comparison below, and an infinity passes an open side: both are told
  // apart first.
  if (!std::isfinite(value)) return {LimitLevel::kRed, Crossing::kNotFinite, 0};
  // Red is tested before the states and yellow, so a value below red.lo is red even when its state
  // is listed yellow. Open sides are infinite, so a test such as value < -inf is never true and
  // needs no branch.
  if (limits.red.set) {
    if (value < limits.red.lo) return {LimitLevel::kRed, Crossing::kBelow, limits.red.lo};
    if (value > limits.red.hi) return {LimitLevel::kRed, Crossing::kAbove, limits.red.hi};
  }
  const StateMask anyStates = limits.redStates | limits.yellowStates;
  // StateBit runs only for channels with listed states; otherwise bit is 0 and both state tests
  // fail.
  const StateMask bit = anyStates != 0 ? StateBit(value) : 0;
  if ((limits.redStates & bit) != 0) return {LimitLevel::kRed, Crossing::kState, 0};
  if (limits.yellow.set) {
    if (value < limits.yellow.lo) {
      return {LimitLevel::kYellow, Crossing::kBelow, limits.yellow.lo};
    }
    if (value > limits.yellow.hi) {
      return {LimitLevel::kYellow, Crossing::kAbove, limits.yellow.hi};
    }
  }
  // Yellow states come after the yellow range, so a value outside the yellow range reports kBelow
  // or kAbove with its limit rather than kState.
  if ((limits.yellowStates & bit) != 0) return {LimitLevel::kYellow, Crossing::kState, 0};
  return {};
}

LimitCheck CheckLamp(const LampLimits& limits, int bit) {
  // expect -1 means the lamp is unchecked, so every bit is ok. The expected bit goes in limit for
  // DescribeLampCheck.
  if (limits.expect < 0 || bit == limits.expect) return {};
  return {LimitLevel::kRed, Crossing::kLamp, static_cast<double>(limits.expect)};
}

const char* LevelName(LimitLevel level) {
  switch (level) {
    case LimitLevel::kYellow:
      return "yellow";
    case LimitLevel::kRed:
      return "red";
    case LimitLevel::kOk:
      break;
  }
  return "ok";
}

const char* CrossingName(Crossing crossing) {
  switch (crossing) {
    case Crossing::kAbove:
      return "above";
    case Crossing::kBelow:
      return "below";
    case Crossing::kState:
      return "state";
    case Crossing::kNotFinite:
      return "not_finite";
    case Crossing::kLamp:
      return "lamp";
    case Crossing::kNone:
      break;
  }
  return "none";
}

// Writes no terminator and returns the end of the text, so callers build strings from out to the
// returned pointer.
char* WriteLimitNumber(char* out, double value) {
  if (std::isnan(value)) return std::copy_n("nan", 3, out);
  if (std::isinf(value))
    return value > 0 ? std::copy_n("inf", 3, out) : std::copy_n("-inf", 4, out);
  // to_chars never reads the locale: the separator is always ".".
  return std::to_chars(out, out + 32, value).ptr;
}

std::string FormatLimitNumber(double value) {
  char buffer[32];
  return std::string(buffer, WriteLimitNumber(buffer, value));
}

std::string UnitUtf8(int channel) {
  if (channel < 0 || channel >= kChannelCount) return {};
  std::string out;
  // ASCII bytes pass through. Each byte at 0x80 or above is taken as the code point of the same
  // value and written as its two-byte UTF-8 form.
  for (const char* p = ChannelCatalogue()[static_cast<std::size_t>(channel)].unit; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string DescribeCheck(const LimitSet& limits, int channel, const LimitCheck& check,
                          double value) {
  // A channel number outside 0..kChannelCount-1 gives empty text before limits.channels is
  // indexed.
  if (check.level == LimitLevel::kOk || channel < 0 || channel >= kChannelCount) return {};
  const std::string level = LevelName(check.level);
  switch (check.crossing) {
    case Crossing::kAbove:
    case Crossing::kBelow: {
      const ChannelLimits& c = limits.channels[static_cast<std::size_t>(channel)];
      // The range follows the level: a red kAbove reads red.hiText and a yellow one yellow.hiText.
      // An open side has empty text, and then the number is formatted, as in "above yellow 8.4 V".
      const LimitRange& range = check.level == LimitLevel::kRed ? c.red : c.yellow;
      const std::string& written = check.crossing == Crossing::kAbove ? range.hiText : range.loText;
      std::string text = std::string(CrossingName(check.crossing)) + " " + level + " " +
                         (written.empty() ? FormatLimitNumber(check.limit) : written);
      const std::string unit = UnitUtf8(channel);
      if (!unit.empty()) text += " " + unit;
      return text;
    }
    case Crossing::kState: {
      const char* name = ModeName(channel, value);
      // When ModeName gives null, the value itself is written as a number.
      return level + " state " + (name != nullptr ? name : FormatLimitNumber(value));
    }
    case Crossing::kNotFinite:
      return "not a finite number";
    case Crossing::kLamp:
    case Crossing::kNone:
      break;
  }
  return {};
}

std::string DescribeLampCheck(const LimitCheck& check) {
  if (check.level == LimitLevel::kOk) return {};
  const int expect = static_cast<int>(check.limit);
  // A lamp check fails only when the bit differs from the expected one, so the actual bit is 1 -
  // expect: expect 1 gives "expected 1, is 0".
  return "expected " + std::to_string(expect) + ", is " + std::to_string(1 - expect);
}

}  // namespace kestul
