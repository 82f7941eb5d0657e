// The episode state machine of every channel and lamp with limits.
#include "limits/episode_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "frame/reception.h"

namespace kestul {
namespace {

// How far beyond the crossed limit a value lies; a value that is not finite is the farthest.
double Excess(const LimitCheck& check, double value) {
  switch (check.crossing) {
    case Crossing::kAbove:
      return value - check.limit;
    case Crossing::kBelow:
      return check.limit - value;
    case Crossing::kNotFinite:
      return std::numeric_limits<double>::infinity();
    default:
      return 0;
  }
}

bool Worse(const LimitCheck& check, double value, const LimitCheck& worstCheck, double worst) {
  if (check.level != worstCheck.level) return check.level > worstCheck.level;
  return Excess(check, value) > Excess(worstCheck, worst);
}

// Back inside the allowed range (yellow, or red where there is no yellow) by more than the
// deadband. With no deadband a value equal to a limit is inside, as everywhere.
bool BeyondDeadband(const ChannelLimits& limits, double value) {
  if (limits.deadband <= 0) return true;
  const LimitRange& range = limits.yellow.set ? limits.yellow : limits.red;
  if (!range.set) return true;
  return value > range.lo + limits.deadband && value < range.hi - limits.deadband;
}

}  // namespace

EpisodeTracker::EpisodeTracker(const LimitSet& limits, Listener listener)
    : m_stage(limits), m_listener(std::move(listener)), m_lastUtcMillis(kNoUtcTime) {
  const LimitSet& set = m_stage.Limits();
  for (int c = 0; c < kChannelCount; ++c) {
    Track& track = m_channelTracks[static_cast<std::size_t>(c)];
    track.episode.subject = EpisodeSubject::kChannel;
    track.episode.index = c;
    track.persistence = set.channels[static_cast<std::size_t>(c)].persistence;
  }
  m_stateChannels = m_stage.StateChannels();
  m_slowChannels = m_stateChannels;
  for (int j = 0; j < kLampCount; ++j) {
    Track& track = m_lampTracks[static_cast<std::size_t>(j)];
    track.episode.subject = EpisodeSubject::kLamp;
    track.episode.index = j;
    track.persistence = set.lamps[static_cast<std::size_t>(j)].persistence;
  }
}

void EpisodeTracker::Feed(std::int64_t utcMillis, const ChannelValues& values,
                          std::uint32_t lampBits) {
  m_stage.Check(values, lampBits, m_checks);
  FeedChecked(utcMillis, values, lampBits, m_checks);
}

void EpisodeTracker::Feed(const Record& record) {
  if (record.checks == nullptr) {
    Feed(record.utcMillis, record.values, record.lamps);
    return;
  }
  FeedChecked(record.utcMillis, record.values, record.lamps, *record.checks);
}

void EpisodeTracker::FeedChecked(std::int64_t utcMillis, const ChannelValues& values,
                                 std::uint32_t lampBits, const RecordChecks& checks) {
  ++m_records;
  m_utcMillis = utcMillis;
  if (utcMillis != kNoUtcTime) {
    if (m_lastUtcMillis != kNoUtcTime) {
      // Unsigned differences cannot overflow; a step back in time is a gap as well.
      const auto now = static_cast<std::uint64_t>(utcMillis);
      const auto last = static_cast<std::uint64_t>(m_lastUtcMillis);
      const std::uint64_t apart = utcMillis >= m_lastUtcMillis ? now - last : last - now;
      if (apart > static_cast<std::uint64_t>(kPassGapMillis)) EndAll(EpisodeEnd::kGap);
    }
    m_lastUtcMillis = utcMillis;
  }
  // Nearly every value is ok and nothing is going on: only the channels judged not ok and
  // those in a run (or with mode states) are looked at.
  for (std::uint64_t todo = checks.channelsNotOk | m_slowChannels; todo != 0; todo &= todo - 1) {
    const auto c = static_cast<std::size_t>(__builtin_ctzll(todo));
    ChannelSample(c, checks.Channel(static_cast<int>(c)), values[c]);
  }
  // Only the lamps that differ from their expected state or are in a run are looked at.
  std::uint32_t todo = checks.lampsNotOk | m_runningLamps;
  while (todo != 0) {
    const auto j = static_cast<std::size_t>(__builtin_ctz(todo));
    todo &= todo - 1;
    const int bit = static_cast<int>((lampBits >> j) & 1u);
    Track& track = m_lampTracks[j];
    Step(track, checks.Lamp(static_cast<int>(j)), bit, true);
    if (track.running) {
      m_runningLamps |= 1u << j;
    } else {
      m_runningLamps &= ~(1u << j);
    }
  }
}

void EpisodeTracker::ChannelSample(std::size_t channel, const LimitCheck& check, double value) {
  const ChannelLimits& limits = m_stage.Limits().channels[channel];
  Track& track = m_channelTracks[channel];
  if (check.level != LimitLevel::kOk || track.running) {
    Step(track, check, value,
         check.level == LimitLevel::kOk && (!track.open || BeyondDeadband(limits, value)));
  }
  const std::uint64_t bit = std::uint64_t{1} << channel;
  m_slowChannels =
      track.running ? m_slowChannels | bit : (m_slowChannels & ~bit) | (m_stateChannels & bit);
}

void EpisodeTracker::Step(Track& track, const LimitCheck& check, double value, bool backInside) {
  Episode& e = track.episode;
  if (check.level == LimitLevel::kOk) {
    track.redRun = 0;
    if (!track.open) {
      track.running = false;  // the run was too short: forgotten
    } else if (backInside) {
      Close(track, EpisodeEnd::kInside);
    }
    return;
  }
  if (!track.running) {
    track.running = true;
    track.redRun = 0;
    e.level = LimitLevel::kYellow;
    e.firstUtcMillis = m_utcMillis;
    e.firstRecord = m_records;
    e.samples = 0;
    e.worst = value;
    e.worstCheck = check;
    e.end = EpisodeEnd::kOpen;
  }
  ++e.samples;
  e.lastUtcMillis = m_utcMillis;
  e.lastRecord = m_records;
  track.redRun = check.level == LimitLevel::kRed ? track.redRun + 1 : 0;
  if (Worse(check, value, e.worstCheck, e.worst)) {
    e.worst = value;
    e.worstCheck = check;
  }
  const bool redReached = track.redRun >= track.persistence;
  if (!track.open) {
    if (e.samples < track.persistence) return;
    track.open = true;
    ++m_openCount;
    e.level = redReached ? LimitLevel::kRed : LimitLevel::kYellow;
    if (e.level > m_worst) m_worst = e.level;
    Emit(EpisodeEventKind::kOpened, e);
  } else if (e.level == LimitLevel::kYellow && redReached) {
    e.level = LimitLevel::kRed;
    m_worst = LimitLevel::kRed;
    Emit(EpisodeEventKind::kRaised, e);
  }
}

void EpisodeTracker::Emit(EpisodeEventKind kind, const Episode& episode) {
  if (m_listener) m_listener(EpisodeEvent{kind, episode});
}

void EpisodeTracker::Close(Track& track, EpisodeEnd end) {
  if (track.open) {
    track.episode.end = end;
    --m_openCount;
    Emit(EpisodeEventKind::kClosed, track.episode);
  }
  track.open = false;
  track.running = false;
  track.redRun = 0;
}

void EpisodeTracker::EndAll(EpisodeEnd end) {
  for (std::uint64_t todo = m_slowChannels & ~m_stateChannels; todo != 0; todo &= todo - 1) {
    Close(m_channelTracks[static_cast<std::size_t>(__builtin_ctzll(todo))], end);
  }
  // A mode channel is always looked at, so its track may be in a run too.
  for (std::uint64_t todo = m_stateChannels; todo != 0; todo &= todo - 1) {
    Close(m_channelTracks[static_cast<std::size_t>(__builtin_ctzll(todo))], end);
  }
  m_slowChannels = m_stateChannels;
  for (std::uint32_t todo = m_runningLamps; todo != 0; todo &= todo - 1) {
    Close(m_lampTracks[static_cast<std::size_t>(__builtin_ctz(todo))], end);
  }
  m_runningLamps = 0;
}

void EpisodeTracker::Finish() {
  EndAll(EpisodeEnd::kFinish);
  m_lastUtcMillis = kNoUtcTime;
}

int LimitsExitStatus(LimitLevel worst) {
  switch (worst) {
    case LimitLevel::kYellow:
      return 3;
    case LimitLevel::kRed:
      return 4;
    case LimitLevel::kOk:
      break;
  }
  return 0;
}

}  // namespace kestul
