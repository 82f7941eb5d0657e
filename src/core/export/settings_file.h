// The settings file "conf.ini" beside the program: the screenshot folder and whether the
// screenshot button is shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestul::exporting {

struct Settings {
  // IMAGE_PATH of the last line that set it, stripped of spaces; absent without such a line.
  std::optional<std::string> imagePath;
  // SCREENSHOT of the last line that set it: true for "YES" in any letter case.
  std::optional<bool> screenshotVisible;
};

// Parses the file's bytes. Never fails: lines it cannot use are skipped.
Settings ParseSettings(std::string_view fileBytes);

}  // namespace kestul::exporting
