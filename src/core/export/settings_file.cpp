// The settings file "conf.ini": lines of KEY=VALUE, comments with "#" in the first column.
//
// Keys and the SCREENSHOT value are compared without regard to letter case. The IMAGE_PATH
// value keeps its case: on a file system that tells case apart, an upper-cased folder name
// names a folder that does not exist.
#include "export/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace kestul::exporting {
namespace {

// Strips leading and trailing spaces only; tabs stay part of the text.
std::string_view StripSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Equal when upper-casing the ASCII letters of `text` gives `upper`. No other Latin-1 letter
// upper-cases to an ASCII one, so this is the whole comparison for the two keys and "YES".
bool EqualsUpperCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

void ApplyLine(std::string_view line, Settings& settings) {
  if (line.empty() || line.front() == '#') return;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view key = StripSpaces(line.substr(0, equals));
  const std::string_view value = StripSpaces(line.substr(equals + 1));
  if (EqualsUpperCase(key, "IMAGE_PATH")) {
    settings.imagePath = std::string(value);
  } else if (EqualsUpperCase(key, "SCREENSHOT")) {
    settings.screenshotVisible = EqualsUpperCase(value, "YES");
  } else if (EqualsUpperCase(key, "ARCHIVE_PATH")) {
    settings.archivePath = std::string(value);
  } else if (EqualsUpperCase(key, "ARCHIVE")) {
    settings.archiveEnabled =
        !(value == "0" || EqualsUpperCase(value, "NO") || EqualsUpperCase(value, "OFF"));
  } else if (EqualsUpperCase(key, "CALLSIGN")) {
    settings.callsign = std::string(value);
  } else if (EqualsUpperCase(key, "LATITUDE")) {
    settings.latitude = std::string(value);
  } else if (EqualsUpperCase(key, "LONGITUDE")) {
    settings.longitude = std::string(value);
  } else if (EqualsUpperCase(key, "LOCATOR")) {
    settings.locator = std::string(value);
  } else if (EqualsUpperCase(key, "NORAD_ID")) {
    settings.noradId = std::string(value);
  } else if (EqualsUpperCase(key, "SATNOGS_URL")) {
    settings.satnogsUrl = std::string(value);
  } else if (EqualsUpperCase(key, "SHARE_RATE")) {
    settings.shareRate = std::string(value);
  } else if (EqualsUpperCase(key, "SHARE_FRAMES")) {
    settings.shareFrames =
        value == "1" || EqualsUpperCase(value, "YES") || EqualsUpperCase(value, "ON");
  } else if (EqualsUpperCase(key, "HISTORY_GAP_S")) {
    // A '.' decimal point whatever the user's locale.
    std::istringstream text{std::string(value)};
    text.imbue(std::locale::classic());
    double seconds = 0;
    if (text >> seconds && text.peek() == std::char_traits<char>::eof() && std::isfinite(seconds) &&
        seconds > 0) {
      settings.historyGapSeconds = seconds;
    }
  }
}

}  // namespace

Settings ParseSettings(std::string_view fileBytes) {
  Settings settings;
  // A line ends at CR LF, at a CR alone or at a LF alone: the file may come from any system.
  std::size_t start = 0;
  while (start < fileBytes.size()) {
    const std::size_t end = fileBytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      ApplyLine(fileBytes.substr(start), settings);
      break;
    }
    ApplyLine(fileBytes.substr(start, end - start), settings);
    start = end + 1;
    if (fileBytes[end] == '\r' && start < fileBytes.size() && fileBytes[start] == '\n') ++start;
  }
  return settings;
}

std::string UserSettingsFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/kestul/conf.ini";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.config/kestul/conf.ini";
}

std::string SettingsFilePathFor(const std::string& programFolder) {
  struct stat info {};
  const std::string beside = programFolder + "/conf.ini";
  // Anything but a folder of that name counts, as in the window: a pipe or a device there is
  // told as a settings file that is ignored rather than passed over in silence.
  if (!programFolder.empty() && ::stat(beside.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    return beside;
  }
  return UserSettingsFilePath();
}

SettingsFileResult ReadSettingsFile(const std::string& path) {
  SettingsFileResult result;
  // O_NONBLOCK: opening a FIFO without a writer would wait; the type is checked on what was
  // opened, so a file swapped in between cannot slip through.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return result;  // no file, or one that cannot be opened: the defaults stay
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    result.status =
        Status::Failure(path + " is not a regular file; the settings in it are ignored");
    return result;
  }
  std::string bytes(kSettingsMaxBytes + 1, '\0');
  std::size_t length = 0;
  bool failed = false;
  while (length < bytes.size()) {
    const ssize_t got = ::read(fd, &bytes[length], bytes.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed) return result;
  if (length > kSettingsMaxBytes) {
    result.status = Status::Failure(path + " is larger than 1 MiB; the settings in it are ignored");
    return result;
  }
  result.settings = ParseSettings(std::string_view(bytes.data(), length));
  return result;
}

}  // namespace kestul::exporting
