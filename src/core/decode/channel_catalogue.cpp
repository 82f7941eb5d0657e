// The fixed names of the 47 channels and 26 lamps.
#include "decode/channel_catalogue.h"

namespace kestul {
namespace {

// The values of the page field in kChannels, each below kChannelPageCount.
constexpr std::uint8_t O = 0;
constexpr std::uint8_t S = 1;
constexpr std::uint8_t A = 2;

// Indexed by channel number, in the decoder's layout order. Rows 21 and 22 share a caption, which
// is why channels are found by key or index and never by caption.
const std::array<ChannelInfo, kChannelCount> kChannels = {{
    {"Battery Volt", "V", O},
    {"OBC Temp", "C", O},
    {"Battery Curr", "mA", O},
    {"Reg 3V3 Curr", "mA", O},
    {"Reg 5V Curr", "mA", O},
    {"UHF Temp", "C", O},
    {"OBC Mode", "", O},
    {"Mode Change", "", O},
    {"OBC Uptime", "s", O},
    {"Boot Count", "", O},
    {"OBC Packets TX", "", O},
    {"OBC TC RX", "", O},
    {"OBC TC valid", "", O},
    {"Systems on", "", O},
    {"Deploy Status", "", O},
    {"Solar Curr +Xi", "mA", O},
    {"Solar Curr +Xo", "mA", O},
    {"Solar Curr -Yi", "mA", O},
    {"Solar Curr -Yo", "mA", O},
    {"Solar Curr -Xi", "mA", O},
    {"Solar Curr -Xo", "mA", O},
    {"Solar Curr +Yi", "mA", O},
    {"Solar Curr +Yi", "mA", O},
    {"Solar Volt +X", "V", O},
    {"Solar Volt -Y", "V", O},
    {"Solar Volt -X", "V", O},
    {"Solar Volt +Y", "V", O},
    {"ADCS State", "", S},
    {"Att Est. Mode", "", S},
    {"Control Mode", "", S},
    {"CC 3V3 Curr", "mA", O},
    {"CC 5V Curr", "mA", O},
    {"CC Vbat Curr", "mA", O},
    {"Magn Curr", "mA", A},
    {"Mom Wheel Curr", "mA", A},
    {"MagField X", "nT", A},
    {"MagField Y", "nT", A},
    {"MagField Z", "nT", A},
    {"Ang Rate Y", "\xB0/s", A},
    {"Wheel Speed Y", "rpm", A},
    {"Roll Angle", "\xB0", A},
    {"Pitch Angle", "\xB0", A},
    {"Yaw Angle", "\xB0", A},
    {"Angular Rate X", "\xB0/s", A},
    {"Angular Rate Y", "\xB0/s", A},
    {"Angular Rate Z", "\xB0/s", A},
    {"Temp ADCS", "C", A},
}};

// Label j stands for bit j of channel 13. The trailing spaces stay in the labels; the lamp keys
// built from them end without an underscore.
const std::array<const char*, kLampCount> kLamps = {
    "Iridium DCD",
    "Iridium CTS",
    "Accel data ready",
    "IMU data ready",
    "UHF1",
    "DudaDUD 5V pwr ok",
    "DudaDUD 3.3V pwr ok",
    "XPL power good",
    "EGSE 2 comms",
    "EGSE 1 comms",
    "EGSE",
    "UlG",
    "Iridium 27V ",
    "Iridium 3.3V",
    "DudaDUD 5V",
    "DudaDUD 3.3V",
    "XPL",
    "GPS comms",
    "UHF comms",
    "Press sensor",
    "IMU ",
    "ADCS ",
    "GPS",
    "UHF ",
    "Platform interf",
    "Platform I2C",
};

// A linear scan of at most nine names. The double must equal an index exactly, so 4.5, negative
// values, NaN and anything above N-1 give null. For example, ObcModeName(9.0) is null and
// ModeChangeName(7.0) is "THERM".
template <std::size_t N>
const char* NameOf(const std::array<const char*, N>& names, double value) {
  // Only whole values 0..N-1 have a name.
  for (std::size_t i = 0; i < N; ++i) {
    if (value == static_cast<double>(i)) return names[i];
  }
  return nullptr;
}

}  // namespace

// Both return references to static tables that live for the whole program, so callers may keep the
// pointers.
const std::array<ChannelInfo, kChannelCount>& ChannelCatalogue() { return kChannels; }
const std::array<const char*, kLampCount>& LampLabels() { return kLamps; }

// Channel 6 is a 4-bit field, so the decoder can hand over 9..15, and those reach the null return.
const char* ObcModeName(double value) { return NameOf(kObcModeNames, value); }
const char* ModeChangeName(double value) { return NameOf(kModeChangeNames, value); }

}  // namespace kestul
