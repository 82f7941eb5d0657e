// The status line after a load: the path read last, and what the readers read but could
// not store, so that nothing is lost in silence.
#pragma once

#include <QString>

#include "load/load_observer.h"

namespace kestul::ui {

// The path alone when everything was stored; otherwise the path followed by " - " and the
// counts, for example "/caps/b.kss - 2 frames skipped, 12 frames dropped (table full)".
QString LoadSummaryText(const QString& path, const LoadCounts& counts);

}  // namespace kestul::ui
