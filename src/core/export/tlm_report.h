// The TLM report: a title, a rule, an empty line and one line per channel with its caption,
// the text its value box shows and its unit. 50 lines, each ending in CR LF, Latin-1 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/channel_texts.h"

namespace kestul::exporting {

// Line 1 of the report: the program's name, three spaces and its makers, 52 characters.
inline constexpr std::string_view kReportTitle =
    "KESTUL Telemetry Decoder   (c) 2020, the KESTUL team";
inline constexpr std::size_t kReportWidth = 52;
// Channel captions are padded to this width before the colon.
inline constexpr std::int16_t kReportCaptionWidth = 18;

// The text followed by spaces up to `width`; a text as long or longer comes back unchanged.
std::string PadRight(std::string_view text, std::int16_t width);

// The report from the captions, the value texts as shown (possibly empty) and the units.
std::string TlmReportText(const ChannelTexts& captions, const ChannelTexts& values,
                          const ChannelTexts& units);

}  // namespace kestul::exporting
