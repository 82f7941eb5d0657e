// Fuzz target for the settings file parser. Besides surviving any bytes, the parser must give
// what a plain line-by-line reading of "conf.ini" gives: lines end at CR LF, at a lone CR or
// at a lone LF, "#" in the first column makes a comment, keys match in any letter
// case with spaces around them, the last line of a key wins, and the value of IMAGE_PATH
// keeps its letter case.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/settings_file.h"
#include "fuzz_check.h"

namespace {

std::string_view StripSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

kestul::exporting::Settings ParsePlainly(std::string_view bytes) {
  kestul::exporting::Settings settings;
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
    if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n')
      ++start;
  }
  for (std::string_view line : lines) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = StripSpaces(line.substr(0, equals));
    const std::string_view value = StripSpaces(line.substr(equals + 1));
    if (EqualsIgnoringCase(key, "IMAGE_PATH")) {
      settings.imagePath = std::string(value);
    } else if (EqualsIgnoringCase(key, "SCREENSHOT")) {
      settings.screenshotVisible = EqualsIgnoringCase(value, "YES");
    }
  }
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kestul::exporting::Settings parsed = kestul::exporting::ParseSettings(bytes);
  const kestul::exporting::Settings expected = ParsePlainly(bytes);
  KESTUL_FUZZ_CHECK(parsed.imagePath == expected.imagePath);
  KESTUL_FUZZ_CHECK(parsed.screenshotVisible == expected.screenshotVisible);
  return 0;
}
