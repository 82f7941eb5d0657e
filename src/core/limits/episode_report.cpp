// JSON lines and messages of episodes.
#include "limits/episode_report.h"

#include <charconv>
#include <cmath>

#include "decode/channel_catalogue.h"
#include "decode/channel_keys.h"
#include "frame/reception.h"

namespace kestul {
namespace {

// Pads with zeros up to `width` characters before the digits: 7 with width 3 gives "007", while
// width 1 adds no padding.
void AppendDigits(std::string& out, std::int64_t value, int width) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  for (auto n = end - buffer; n < width; ++n) out += '0';
  out.append(buffer, end);
}

// A record without a UTC time becomes the JSON null; any other time becomes a quoted ISO text.
void AppendTime(std::string& out, std::int64_t utcMillis) {
  if (utcMillis == kNoUtcTime) {
    out += "null";
  } else {
    out += '"';
    out += IsoUtc(utcMillis);
    out += '"';
  }
}

void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // JSON has no NaN or infinity
    return;
  }
  char buffer[32];
  out.append(buffer, WriteLimitNumber(buffer, value));
}

// kOpen leaves the switch, so it and any value not listed give "open".
const char* EndName(EpisodeEnd end) {
  switch (end) {
    case EpisodeEnd::kInside:
      return "inside";
    case EpisodeEnd::kGap:
      return "gap";
    case EpisodeEnd::kFinish:
      return "finish";
    case EpisodeEnd::kOpen:
      break;
  }
  return "open";
}

// Only the two mode channels have state names; nullptr tells callers to show the number instead.
const char* ModeName(int channel, double value) {
  if (channel == kObcModeChannel) return ObcModeName(value);
  if (channel == kModeChangeChannel) return ModeChangeName(value);
  return nullptr;
}

// A value for a message: six significant digits are enough to read.
std::string ShortNumber(double value) {
  // Values that are not finite keep the text FormatLimitNumber gives them.
  if (!std::isfinite(value)) return FormatLimitNumber(value);
  char buffer[32];
  // General format with six significant digits: 5.912345 gives "5.91235", and trailing zeros are
  // dropped, so 6.0 gives "6".
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6).ptr;
  return std::string(buffer, end);
}

// Only ASCII lower-case letters change, so "red" gives "RED" and any other byte stays as it is.
std::string Upper(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// "5.91 V below 6.0", "state SAFE", "nan", "is 0, expected 1".
std::string WhatCrossed(const Episode& e, const LimitSet& limits) {
  const LimitCheck& check = e.worstCheck;
  // A lamp's text comes whole from DescribeLampCheck, with no value or unit.
  if (e.subject == EpisodeSubject::kLamp) return DescribeLampCheck(check);
  const std::string unit = UnitUtf8(e.index);
  std::string value = ShortNumber(e.worst);
  // The unit follows only a finite value, so a "nan" value has none.
  if (!unit.empty() && std::isfinite(e.worst)) value += " " + unit;
  switch (check.crossing) {
    case Crossing::kAbove:
    case Crossing::kBelow: {
      const ChannelLimits& c = limits.channels[static_cast<std::size_t>(e.index)];
      // The limit shown is from the range of the level crossed: the red range for a red check, the
      // yellow range otherwise.
      const LimitRange& range = check.level == LimitLevel::kRed ? c.red : c.yellow;
      const std::string& written = check.crossing == Crossing::kAbove ? range.hiText : range.loText;
      return value + " " + CrossingName(check.crossing) + " " +
             (written.empty() ? FormatLimitNumber(check.limit) : written);
    }
    case Crossing::kState: {
      const char* name = ModeName(e.index, e.worst);
      // The state name, or the value text when the value has no name.
      return "state " + std::string(name != nullptr ? name : value.c_str());
    }
    // Other crossings, such as a value that is not finite, show the value alone.
    default:
      return value;
  }
}

}  // namespace

std::string IsoUtc(std::int64_t utcMillis) {
  if (utcMillis == kNoUtcTime) return {};
  char text[kIsoUtcMax];
  return std::string(text, WriteIsoUtc(text, utcMillis));
}

const char* EpisodeKey(const Episode& episode) {
  const auto i = static_cast<std::size_t>(episode.index);
  // Lamps and channels have separate key tables, and the episode's index must lie within the
  // chosen one.
  return episode.subject == EpisodeSubject::kLamp ? LampKeys()[i] : ChannelKeys()[i];
}

void AppendEpisodeJson(const Episode& e, std::string& out) {
  out += "{\"channel\":\"";
  out += EpisodeKey(e);
  out += "\",\"level\":\"";
  out += LevelName(e.level);
  out += "\",\"first\":";
  AppendTime(out, e.firstUtcMillis);
  out += ",\"last\":";
  AppendTime(out, e.lastUtcMillis);
  out += ",\"samples\":";
  AppendDigits(out, e.samples, 1);
  out += ",\"worst\":";
  AppendNumber(out, e.worst);
  const Crossing crossing = e.worstCheck.crossing;
  // A state crossing writes "state" only for a named value, and it never writes "limit".
  if (crossing == Crossing::kState) {
    const char* name = ModeName(e.index, e.worst);
    if (name != nullptr) {
      out += ",\"state\":\"";
      out += name;
      out += '"';
    }
  } else {
    out += ",\"limit\":";
    // A crossing that is not finite has no limit to report, so "limit" is null.
    if (crossing == Crossing::kNotFinite) {
      out += "null";
    } else {
      AppendNumber(out, e.worstCheck.limit);
    }
  }
  out += ",\"crossing\":\"";
  out += CrossingName(crossing);
  out += '"';
  // Only channels carry a unit; a lamp's line never has one.
  if (e.subject == EpisodeSubject::kChannel) {
    const std::string unit = UnitUtf8(e.index);
    if (!unit.empty()) {
      out += ",\"unit\":\"";
      out += unit;
      out += '"';
    }
  }
  out += ",\"end\":\"";
  out += EndName(e.end);
  out += "\"}\n";
}

std::string EpisodeMessage(const EpisodeEvent& event, const LimitSet& limits) {
  const Episode& e = event.episode;
  const std::string what = WhatCrossed(e, limits);
  // Closed events keep the level in lower case; every other event kind starts with the level in
  // upper case.
  if (event.kind == EpisodeEventKind::kClosed) {
    return "END " + std::string(LevelName(e.level)) + " " + EpisodeKey(e) + " after " +
           std::to_string(e.samples) + (e.samples == 1 ? " sample" : " samples") + ", worst " +
           what;
  }
  return Upper(LevelName(e.level)) + " " + EpisodeKey(e) + " " + what;
}

}  // namespace kestul
