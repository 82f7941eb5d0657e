// Adjacent duplicate lines removed from a list held whole.
#include "support/duplicate_lines.h"

namespace kestul::testsupport {

std::optional<std::vector<std::string_view>> RemoveAdjacentDuplicates(
    std::vector<std::string_view> lines) {
  if (lines.size() < 2) return std::nullopt;
  // Compacted in place: entry a is the last line kept.
  std::size_t a = 1;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (lines[i] != lines[a]) lines[++a] = lines[i];
  }
  lines.resize(a + 1);
  lines[0] = std::string_view{};  // entry 0 is not used
  return lines;
}

}  // namespace kestul::testsupport
