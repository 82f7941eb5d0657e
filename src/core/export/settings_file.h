// The settings file "conf.ini" beside the program: the screenshot folder, whether the
// screenshot button is shown, the mission archive's file and whether loads fill it, and the
// station and satellite of sharing frames with the SatNOGS DB.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frame/status.h"

namespace kestul::exporting {

struct Settings {
  // IMAGE_PATH of the last line that set it, stripped of spaces; absent without such a line.
  std::optional<std::string> imagePath;
  // SCREENSHOT of the last line that set it: true for "YES" in any letter case.
  std::optional<bool> screenshotVisible;
  // ARCHIVE_PATH of the last line that set it, stripped of spaces: the mission archive's file.
  std::optional<std::string> archivePath;
  // ARCHIVE of the last line that set it: false for "0", "NO" or "OFF" (any letter case).
  std::optional<bool> archiveEnabled;
  // HISTORY_GAP_S of the last line that set it to a number of seconds above 0: the history
  // window breaks its line after that long without frames.
  std::optional<double> historyGapSeconds;

  // Sharing with the SatNOGS DB, each the value of the last line that set it, stripped of
  // spaces (checked where it is used, which names the key in its message): CALLSIGN, the
  // station's LATITUDE and LONGITUDE (decimal degrees, north and east positive) or its
  // LOCATOR (Maidenhead), the satellite's NORAD_ID, SATNOGS_URL (the DB's base URL) and
  // SHARE_RATE (frames a second at most).
  std::optional<std::string> callsign;
  std::optional<std::string> latitude;
  std::optional<std::string> longitude;
  std::optional<std::string> locator;
  std::optional<std::string> noradId;
  std::optional<std::string> satnogsUrl;
  std::optional<std::string> shareRate;
  // SHARE_FRAMES: true for "1", "YES" or "ON" (any letter case): the window shares the frames
  // of its live connections.
  std::optional<bool> shareFrames;
};

// The user's own settings file: "$XDG_CONFIG_HOME/kestul/conf.ini", where an unset, empty or
// relative XDG_CONFIG_HOME counts as "~/.config". Empty when neither is known.
std::string UserSettingsFilePath();

// The settings file to read: "conf.ini" in `programFolder` when there is one (anything but a
// folder), else the user's own (whether it exists or not).
std::string SettingsFilePathFor(const std::string& programFolder);

// Parses the file's bytes. Never fails: lines it cannot use are skipped.
Settings ParseSettings(std::string_view fileBytes);

// The settings file is small; a larger file is not ours and is ignored as a whole, so that no
// line cut off at the limit is applied.
inline constexpr std::size_t kSettingsMaxBytes = 1 << 20;

// What reading the settings file at `path` gave: its settings, or none when there is no
// usable file. `status` fails with the reason why a file that is there was not read when the
// user should hear of it (it is not a regular file: a FIFO would block the start, a device
// never ends; it is larger than kSettingsMaxBytes); a missing file is no failure.
struct SettingsFileResult {
  std::optional<Settings> settings;
  Status status = Status::Ok();
};

// Opens the file only when it is a regular file, without waiting on a FIFO or a device.
SettingsFileResult ReadSettingsFile(const std::string& path);

}  // namespace kestul::exporting
