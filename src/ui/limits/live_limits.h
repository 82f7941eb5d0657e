// The limits of a live session in the window: the stage that judges each record before any
// sink reads it (the live source's LoadTarget::step), and the sink behind the record table that
// follows the episodes of every record received, also those a full table no longer takes. The
// limits in use may change during the session: the episodes then start afresh.
#pragma once

#include <functional>
#include <memory>

#include "limits/episode_tracker.h"
#include "limits/limit_set.h"
#include "limits/record_checks.h"
#include "load/load_target.h"
#include "load/record.h"

namespace kestul::ui {

class LiveLimits : public RecordStep, public RecordSink {
 public:
  // `listener` hears every episode as it opens, turns red and closes.
  explicit LiveLimits(EpisodeTracker::Listener listener);
  ~LiveLimits() override;

  // A session starts, or other limits apply: no episode is open.
  void Start(const LimitSet& limits);
  bool Started() const { return m_tracker != nullptr; }
  // Episodes open now.
  int OpenCount() const { return m_tracker ? m_tracker->OpenCount() : 0; }

  // RecordStep: the record judged by the limits in use.
  void Annotate(Record& record) override;
  // RecordSink: the record's judgement into the episodes; it takes every record.
  bool OnRecord(const Record& record) override;

 private:
  EpisodeTracker::Listener m_listener;
  std::unique_ptr<LimitsStage> m_stage;
  std::unique_ptr<EpisodeTracker> m_tracker;
};

}  // namespace kestul::ui
