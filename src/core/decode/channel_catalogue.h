// The fixed names of the telemetry: caption, unit and page of the 47 channels, the labels of
// the 26 status lamps, and the names of the two mode channels. Texts are Latin-1: the degree
// sign is the single byte 0xB0.
#pragma once

#include <array>
#include <cstdint>

namespace kestul {

inline constexpr int kChannelCount = 47;
inline constexpr int kLampCount = 26;

// The channels are shown in three pages, each channel on one of them.
inline constexpr int kChannelPageCount = 3;

struct ChannelInfo {
  const char* caption;  // 8 to 14 characters; channels 21 and 22 share one
  const char* unit;     // empty for 11 channels
  std::uint8_t page;    // 0 .. kChannelPageCount - 1
};

// Channels addressed by index 0..46; captions are not unique, so never look one up by name.
const std::array<ChannelInfo, kChannelCount>& ChannelCatalogue();
// Lamp j (0..25) stands for bit j of channel 13. Four labels end in a space.
const std::array<const char*, kLampCount>& LampLabels();

inline constexpr int kObcModeChannel = 6;
inline constexpr int kModeChangeChannel = 7;
inline constexpr int kSystemsOnChannel = 13;

// Names of channel 6 for values 0..8 (4 and 6 both "PHASE3"); 9..15 have none.
inline constexpr std::array<const char*, 9> kObcModeNames = {
    "INIT", "DEPLOY", "PHASE0", "PHASE1", "PHASE3", "LOWPWR", "PHASE3", "PHASE4", "SAFE"};
// Names of channel 7, a 3-bit field: every value has one.
inline constexpr std::array<const char*, 8> kModeChangeNames = {
    "RESET", "CMD", "TIMEOUT", "LOWVOLT", "ACC", "IMU", "GPS", "THERM"};

// The mode name of a value, or nullptr when the value has none.
const char* ObcModeName(double value);
const char* ModeChangeName(double value);

}  // namespace kestul
