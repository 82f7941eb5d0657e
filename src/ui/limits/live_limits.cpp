// The limits of a live session in the window.
#include "limits/live_limits.h"

#include <utility>

namespace kestul::ui {

LiveLimits::LiveLimits(EpisodeTracker::Listener listener) : m_listener(std::move(listener)) {}

LiveLimits::~LiveLimits() = default;

// Both parts are rebuilt from the same limits. Until the first Start, Annotate leaves records
// unchanged and OnRecord feeds nothing.
void LiveLimits::Start(const LimitSet& limits) {
  m_stage = std::make_unique<LimitsStage>(limits);
  m_tracker = std::make_unique<EpisodeTracker>(limits, m_listener);
}

void LiveLimits::Annotate(Record& record) {
  if (m_stage) m_stage->Annotate(record);
}

bool LiveLimits::OnRecord(const Record& record) {
  if (m_tracker) m_tracker->Feed(record);
  // Always true, even before Start, so this sink never refuses a record.
  return true;
}

}  // namespace kestul::ui
