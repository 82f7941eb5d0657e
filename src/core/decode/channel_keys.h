// Machine names of the channels and lamps: the keys that limits files, JSON Lines, line
// protocol and the mission archive use. A key is the caption in snake_case ("Battery Volt" ->
// battery_volt, "+" -> plus, "-" -> minus, "." between digits -> "_"); the two channels that
// share a caption are told apart by a suffix ("_2"). Lamps are "status." + the lamp's label
// in the same form. Keys are stable: a stored file or a dashboard may rely on them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "decode/channel_catalogue.h"

namespace kestul {

const std::array<const char*, kChannelCount>& ChannelKeys();
const std::array<const char*, kLampCount>& LampKeys();

// The channel of a key ("battery_volt") or of its index form ("ch0".."ch46"), or -1.
int FindChannelByKey(std::string_view key);
// The lamp of a key ("status.uhf1"), or -1.
int FindLampByKey(std::string_view key);

// The snake_case form of a caption, as the keys are made (the table holds the result, so that
// a changed caption never changes a key by accident).
std::string SnakeCase(std::string_view caption);

}  // namespace kestul
