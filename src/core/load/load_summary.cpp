// Wording of a load's summary.
#include "load/load_summary.h"

#include <vector>

namespace kestul {
namespace {

// The separator goes only between parts; an empty vector gives an empty string.
std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// The count and what it counts, when there is any.
void AddCount(std::vector<std::string>& parts, std::int64_t count, std::string_view what) {
  // A zero count adds no part, so the summary names only the reasons that occurred.
  if (count == 0) return;
  parts.push_back(std::to_string(count) + ' ' + std::string(what));
}

}  // namespace

// Only exactly 1 takes the singular; 0 takes the plural, as in "0 frames".
std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

// Uses the same four counts that LoadCounts::Skipped adds up, so the total before the colon equals
// the sum of the listed parts. For example, framesTooLong 2 and droppedTableFull 12 give "skipped
// 14: 2 frames longer than 513 bytes, 12 telemetry frames beyond " followed by `limit`.
std::string SkippedSummary(const LoadCounts& counts, std::string_view limit) {
  std::vector<std::string> parts;
  AddCount(parts, counts.framesTooLong, "frames longer than 513 bytes");
  AddCount(parts, counts.linesTooLong, "SatNOGS lines with a frame longer than 512 bytes");
  AddCount(parts, counts.linesUnreadable, "SatNOGS lines with a pair that is not hexadecimal");
  AddCount(parts, counts.droppedTableFull, "telemetry frames beyond " + std::string(limit));
  if (parts.empty()) return {};
  return "skipped " + std::to_string(counts.Skipped()) + ": " + Joined(parts, ", ");
}

std::string LoadStatusText(std::string_view path, const LoadCounts& counts) {
  std::vector<std::string> parts;
  // Table-full drops are left out of this sum and reported as a part of their own below, so only
  // unreadable content counts as skipped here.
  const std::int64_t skipped = counts.framesTooLong + counts.linesTooLong + counts.linesUnreadable;
  if (skipped > 0) parts.push_back(Counted(skipped, "frame skipped", "frames skipped"));
  if (counts.headingsSetAside > 0) {
    parts.push_back(Counted(counts.headingsSetAside, "heading set aside", "headings set aside"));
  }
  if (counts.unreadableFiles > 0) {
    std::string part = Counted(counts.unreadableFiles, "file unreadable", "files unreadable");
    // Only the first problem is named, even when several files failed. The count comes from
    // unreadableFiles, not from the vector, so it can stand without a name.
    if (!counts.problems.empty()) {
      part += " (" + counts.problems.front().path + ": " + counts.problems.front().status.Reason() +
              ")";
    }
    parts.push_back(std::move(part));
  }
  if (counts.droppedTableFull > 0) {
    parts.push_back(Counted(counts.droppedTableFull, "frame dropped", "frames dropped") +
                    " (table full)");
  }
  // Parts always come in the same order: skipped frames, headings, unreadable files, dropped
  // frames.
  if (parts.empty()) return std::string(path);
  return std::string(path) + " - " + Joined(parts, ", ");
}

}  // namespace kestul
