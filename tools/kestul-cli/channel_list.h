// kestul-cli --list-channels and --list-lamps: the machine names of the telemetry, one a line,
// for scripts and for whoever writes a file that names channels.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kestul::cli {

// A Latin-1 text of the catalogue (the degree sign is 0xB0) as UTF-8, for the terminal.
std::string Latin1ToUtf8(std::string_view latin1);

// One line per channel: "index<TAB>key<TAB>caption<TAB>unit", captions and units in UTF-8.
std::string ChannelListText();
// One line per lamp: "bit<TAB>key<TAB>label", the bit of channel 13 that the lamp shows.
std::string LampListText();

// Writes a list to `out`; the exit code (1 when it could not be written).
int PrintList(const std::string& text, std::FILE* out, std::FILE* err);

}  // namespace kestul::cli
