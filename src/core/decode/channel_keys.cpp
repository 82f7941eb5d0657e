// The table of channel and lamp keys.
#include "decode/channel_keys.h"

#include <charconv>

namespace kestul {
namespace {

// Written out rather than computed at startup. Entry 22 carries the _2 suffix, which SnakeCase
// alone cannot give because its caption equals entry 21's.
const std::array<const char*, kChannelCount> kChannelKeys = {
    "battery_volt",
    "obc_temp",
    "battery_curr",
    "reg_3v3_curr",
    "reg_5v_curr",
    "uhf_temp",
    "obc_mode",
    "mode_change",
    "obc_uptime",
    "boot_count",
    "obc_packets_tx",
    "obc_tc_rx",
    "obc_tc_valid",
    "systems_on",
    "deploy_status",
    "solar_curr_plus_xi",
    "solar_curr_plus_xo",
    "solar_curr_minus_yi",
    "solar_curr_minus_yo",
    "solar_curr_minus_xi",
    "solar_curr_minus_xo",
    "solar_curr_plus_yi",
    "solar_curr_plus_yi_2",
    "solar_volt_plus_x",
    "solar_volt_minus_y",
    "solar_volt_minus_x",
    "solar_volt_plus_y",
    "adcs_state",
    "att_est_mode",
    "control_mode",
    "cc_3v3_curr",
    "cc_5v_curr",
    "cc_vbat_curr",
    "magn_curr",
    "mom_wheel_curr",
    "magfield_x",
    "magfield_y",
    "magfield_z",
    "ang_rate_y",
    "wheel_speed_y",
    "roll_angle",
    "pitch_angle",
    "yaw_angle",
    "angular_rate_x",
    "angular_rate_y",
    "angular_rate_z",
    "temp_adcs",
};

// Entry j belongs to LampLabels()[j]. For example, "UlG" gives status.ulg and "Iridium 27V " gives
// status.iridium_27v.
const std::array<const char*, kLampCount> kLampKeys = {
    "status.iridium_dcd",
    "status.iridium_cts",
    "status.accel_data_ready",
    "status.imu_data_ready",
    "status.uhf1",
    "status.dudadud_5v_pwr_ok",
    "status.dudadud_3_3v_pwr_ok",
    "status.xpl_power_good",
    "status.egse_2_comms",
    "status.egse_1_comms",
    "status.egse",
    "status.ulg",
    "status.iridium_27v",
    "status.iridium_3_3v",
    "status.dudadud_5v",
    "status.dudadud_3_3v",
    "status.xpl",
    "status.gps_comms",
    "status.uhf_comms",
    "status.press_sensor",
    "status.imu",
    "status.adcs",
    "status.gps",
    "status.uhf",
    "status.platform_interf",
    "status.platform_i2c",
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII ranges count. A Latin-1 byte such as the degree sign is a separator whether char is
// signed or not, and no locale is consulted.
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

const std::array<const char*, kChannelCount>& ChannelKeys() { return kChannelKeys; }
const std::array<const char*, kLampCount>& LampKeys() { return kLampKeys; }

int FindChannelByKey(std::string_view key) {
  // Named keys are tried first. No named key begins with "ch", so the index form never hides one.
  for (int i = 0; i < kChannelCount; ++i) {
    if (key == kChannelKeys[static_cast<std::size_t>(i)]) return i;
  }
  if (key.size() > 2 && key.substr(0, 2) == "ch") {
    int index = -1;
    const char* end = key.data() + key.size();
    // from_chars for int accepts a leading minus but no plus. "ch+5" fails to parse, "ch-1" is
    // refused by index >= 0, "ch47" by the upper bound, and "ch46" gives 46.
    const auto result = std::from_chars(key.data() + 2, end, index);
    // "ch05" and "ch+5" are not index forms: only the plain decimal number.
    if (result.ec == std::errc() && result.ptr == end && index >= 0 && index < kChannelCount &&
        (key[2] != '0' || key.size() == 3)) {
      return index;
    }
  }
  return -1;
}

int FindLampByKey(std::string_view key) {
  for (int i = 0; i < kLampCount; ++i) {
    if (key == kLampKeys[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

// separator only records that a gap was seen. put writes one underscore before the next word and
// never at the start, so runs such as ". " collapse to one underscore and trailing gaps add
// nothing.
std::string SnakeCase(std::string_view caption) {
  std::string key;
  bool separator = false;
  auto put = [&](std::string_view word) {
    if (separator && !key.empty()) key += '_';
    separator = false;
    key += word;
  };
  // Each letter or digit goes in alone, lower-cased. put clears separator, so neighbouring
  // characters join without an underscore.
  for (const char c : caption) {
    if (IsAlnum(c)) {
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      put(std::string_view(&lower, 1));
    } else if (c == '+' || c == '-') {
      separator = true;
      put(c == '+' ? "plus" : "minus");
      separator = true;
    } else {
      separator = true;
    }
  }
  return key;
}

}  // namespace kestul
