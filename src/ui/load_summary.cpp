// Wording of the status line after a load.
#include "load_summary.h"

#include <QFile>
#include <QStringList>

namespace kestul::ui {
namespace {

// Chooses the singular only when count is exactly 1, so 3 gives "3 frames skipped" and 1 gives "1
// frame skipped".
QString Counted(std::int64_t count, const char* one, const char* many) {
  return QString::number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

QString LoadSummaryText(const QString& path, const LoadCounts& counts) {
  QStringList parts;
  // Frames and lines too long and unreadable lines are reported together as one skipped count.
  const std::int64_t skipped = counts.framesTooLong + counts.linesTooLong + counts.linesUnreadable;
  if (skipped > 0) parts << Counted(skipped, "frame skipped", "frames skipped");
  if (counts.headingsSetAside > 0) {
    parts << Counted(counts.headingsSetAside, "heading set aside", "headings set aside");
  }
  if (counts.unreadableFiles > 0) {
    QString part = Counted(counts.unreadableFiles, "file unreadable", "files unreadable");
    // Only the first recorded problem is named, however many files were unreadable.
    if (!counts.problems.empty())
      part += " (" + QFile::decodeName(counts.problems.front().path.c_str()) + ": " +
              QFile::decodeName(counts.problems.front().status.Reason().c_str()) + ")";
    parts << part;
  }
  if (counts.droppedTableFull > 0) {
    parts << Counted(counts.droppedTableFull, "frame dropped", "frames dropped") + " (table full)";
  }
  // Parts are joined in a fixed order, e.g. "log.kss - 2 frames skipped, 1 frame dropped (table
  // full)".
  if (parts.isEmpty()) return path;
  return path + " - " + parts.join(", ");
}

}  // namespace kestul::ui
