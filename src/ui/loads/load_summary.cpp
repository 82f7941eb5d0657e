// Wording of the status line after a load.
#include "loads/load_summary.h"

#include "load/load_summary.h"

namespace kestul::ui {

// Paths are UTF-8 on this system, as QFile::decodeName reads them.
QString LoadSummaryText(const QString& path, const LoadCounts& counts) {
  return QString::fromStdString(kestul::LoadStatusText(path.toStdString(), counts));
}

}  // namespace kestul::ui
